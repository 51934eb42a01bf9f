#include "params/UserParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/device.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <cstring>
#include <utility>
#include <vector>

using namespace vlparam;

namespace
{

constexpr uint32_t kRecordSize = VLNET_PARAM_USERS_SIZE;
constexpr uint32_t kUsersHeaderSize = VLNET_PARAM_USERS_HEADER_SIZE;

// Where the record keeps its passwords and names.
constexpr uint32_t kPasswordAt = 8;
constexpr uint32_t kPassword2At = 16;
constexpr uint32_t kShortPasswordWidth = 8;
constexpr uint32_t kUserNameAt = 24;
constexpr uint32_t kUserNameWidth = 10;
constexpr uint32_t kLongPasswordAt = 80;
constexpr uint32_t kLongPasswordWidth = 32;
constexpr uint32_t kUserName2At = 112;
constexpr uint32_t kUserName2Width = 32;

// What the answer shows in place of a password to a masking client.
const char* const kMaskedShort = "********";
const char* const kMaskedLong = "*************";

// Written for every element.
constexpr field kNameRows[] = {
    text("UserName", kUserNameAt, kUserNameWidth),
    text("UserName2", kUserName2At, kUserName2Width),
    num("HaveSwitch", 34, kind::u8),
    num("HaveUser", 35, kind::u8),
};
// Written unless the client masks.
constexpr field kShortPasswordRows[] = {
    text("Password", kPasswordAt, kShortPasswordWidth),
    text("Password2", kPassword2At, kShortPasswordWidth),
};
// Written unless the element says it is unchanged.
constexpr field kLongPasswordRows[] = {
    text("c32Password", kLongPasswordAt, kLongPasswordWidth),
};
// Written for the users after the first: the first user's rights and
// channels stay as the device has them.
constexpr std::array<field, 15> rights_rows()
{
    return { {
        num("UserSetRight", 40, kind::u32),
        num("PreviewChannel", 44, kind::u32),
        num("PlayBackChannel", 48, kind::u32),
        num("BackupChannel", 52, kind::u32),
        num("PtzControlChannel", 56, kind::u32),
        num("UserPreview", 60, kind::u8),
        num("UserPlayBack", 61, kind::u8),
        num("UserBackup", 62, kind::u8),
        num("UserPtzControl", 63, kind::u8),
        // Bit 4 of the right flags; the device's other bits stay.
        bits("UserRtsp", 64, 4, 1),
        num("OnivfRight", 65, kind::u8),
        array("PreviewChannel_EX", 144, kind::u32, 8, array_form::item),
        array("PlayBackChannel_EX", 176, kind::u32, 8, array_form::item),
        array("BackupChannel_EX", 208, kind::u32, 8, array_form::item),
        array("PtzControlChannel_EX", 240, kind::u32, 8, array_form::item),
    } };
}
constexpr auto kRightsArray = rights_rows();

constexpr std::array<field, 1> kStatusRow { { answered(num("UserStatus", 36, kind::u8)) } };
constexpr std::array<field, 2> kShortPasswordArray { { kShortPasswordRows[0], kShortPasswordRows[1] } };
constexpr std::array<field, 1> kLongPasswordArray { { kLongPasswordRows[0] } };
constexpr std::array<field, 4> kNameArray { { kNameRows[0], kNameRows[1], kNameRows[2], kNameRows[3] } };
constexpr auto kAnswerArray
    = join(join(join(kShortPasswordArray, kLongPasswordArray), join(kNameArray, kStatusRow)), kRightsArray);

constexpr field_table kNames = table_of(kNameRows);
constexpr field_table kShortPasswords = table_of(kShortPasswordRows);
constexpr field_table kLongPassword = table_of(kLongPasswordRows);

void put_text(uint8_t* p, size_t width, const std::string& t)
{
    std::memset(p, 0, width);
    std::memcpy(p, t.data(), t.size() < width ? t.size() : width);
}

// A text as a field of `width` bytes keeps it: at most `width` bytes, up to
// a NUL.
std::string stored_text(const std::string& t, size_t width)
{
    const std::string cut = t.substr(0, width);
    return cut.substr(0, cut.find('\0'));
}

std::string long_password_of(const uint8_t* record)
{
    const char* p = reinterpret_cast<const char*>(record + kLongPasswordAt);
    return std::string(p, strnlen(p, kLongPasswordWidth));
}

bool masking(const ParamDeviceState& state)
{
    return state.client_kind == kMaskingClient;
}

// What SetParam reads of one element beside the record's fields.
struct ElementPassword {
    bool flag_present = false;
    bool changed = false; // "bChangedPsw" reads non-zero
    std::string long_password; // as the field would keep it
};

template <class V> bool read_element(const V& element, ElementPassword& out)
{
    static const V none;
    if (!element.isObject() && !element.isNull())
        return false;
    const V& flag = element.isObject() ? element["bChangedPsw"] : none;
    uint32_t changed = 0;
    std::string text;
    const V& password = element.isObject() ? element["c32Password"] : none;
    if (!read_u32(flag, changed) || !read_text(password, text))
        return false;
    out.flag_present = element.isObject() && element.isMember("bChangedPsw");
    out.changed = changed != 0;
    out.long_password = stored_text(text, kLongPasswordWidth);
    return true;
}

// The set's elements written onto `state`'s records, each checked first
// (SysParamUSer::SetParam); false refuses the set.
template <class V> bool users_to_records(device* dev, const V& root, ParamDeviceState& state)
{
    static const V none;
    if (!root.isArray())
        return false;
    const size_t count = state.records.size() / kRecordSize;
    // An element beyond the records has no user to write into.
    if (count == 0 || root.size() > count)
        return false;

    const size_t n = root.size();
    std::vector<ElementPassword> passwords(n);
    for (size_t i = 0; i < n; ++i) {
        if (!read_element(root[Json::ArrayIndex(i)], passwords[i]))
            return false;
    }
    const V& first = n ? root[Json::ArrayIndex(0)] : none;
    const V& check_same = first.isObject() ? first["needCheckPswSame"] : none;
    if (!check_same.isNull()) {
        // No two users may end up with one long password: each changed one
        // against every other element's new one, or the kept one of a user
        // the set leaves unchanged.
        for (size_t i = 0; i < n; ++i) {
            if (!passwords[i].changed)
                continue;
            for (size_t j = 0; j < n; ++j) {
                if (j == i)
                    continue;
                const std::string other = passwords[j].changed
                    ? passwords[j].long_password
                    : long_password_of(state.records.data() + j * kRecordSize);
                if (other == passwords[i].long_password)
                    return false;
            }
        }
    }
    const V& current = first.isObject() ? first["CheckCurPsw"] : none;
    if (!current.isNull()) {
        // The caller must know the password the device is logged in with.
        std::string text;
        if (!read_text(current, text) || text != dev->conn().password())
            return false;
    }

    const bool masked = masking(state);
    // Users are items, not channels: element i is user i.
    return WriteElements(root, state.records, kRecordSize, RecordPairing::items,
        [&](const V& element, size_t index, uint8_t* record) {
            if (!json_to_record(element, record, kRecordSize, kNames))
                return false;
            if (!masked && !json_to_record(element, record, kRecordSize, kShortPasswords))
                return false;
            const ElementPassword& p = passwords[index];
            if (!(p.flag_present && !p.changed)
                && !json_to_record(element, record, kRecordSize, kLongPassword))
                return false;
            return index == 0 || json_to_record(element, record, kRecordSize, kUserRightsFields);
        });
}

} // namespace

const field_table kUserFields = table_of(kAnswerArray);
const field_table kUserRightsFields = table_of(kRightsArray);

SysParamUSer::SysParamUSer()
    : CParamList({ VLNET_PARAM_USERS, kRecordSize, kUsersHeaderSize, kUserFields, true, 0, false,
        RecordPairing::items })
{
}

void SysParamUSer::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    if (!masking(state))
        return;
    const uint8_t* record = state.records.data() + index * kRecordSize;
    const bool has_password = record[kLongPasswordAt] != 0;
    doc["Password"] = kMaskedShort;
    doc["Password2"] = kMaskedShort;
    doc["c32Password"] = has_password ? kMaskedLong : "";
    doc["IsHavePsw"] = has_password ? 1 : 0;
    doc["bChangedPsw"] = 0;
}

void SysParamUSer::RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const
{
    vljson::object_text doc;
    FieldsToText(state, index, doc);
    if (masking(state)) {
        const uint8_t* record = state.records.data() + index * kRecordSize;
        const bool has_password = record[kLongPasswordAt] != 0;
        vljson::append_text(doc.member("Password"), kMaskedShort);
        vljson::append_text(doc.member("Password2"), kMaskedShort);
        vljson::append_text(doc.member("c32Password"), has_password ? kMaskedLong : "");
        vljson::append_integer(doc.member("IsHavePsw"), has_password ? 1 : 0);
        vljson::append_integer(doc.member("bChangedPsw"), 0);
    }
    doc.write_to(out);
}

int SysParamUSer::QueryUsers(device* dev, bool defaults, StateCopy& copy)
{
    ParamRecordScratch scratch;
    // The users are no channels: the request carries no selector.
    const int result
        = QueryEveryRecord(dev, defaults, VLNET_PARAM_USERS, kRecordSize, kUsersHeaderSize, scratch);
    if (result == 0 || result == 2) {
        // A later set must not send records this query did not deliver.
        copy.state.records.clear();
        copy.state.header.clear();
    } else {
        copy.state.records = std::move(scratch.records);
        copy.state.header = std::move(scratch.header);
    }
    return result;
}

std::string SysParamUSer::QueryParam(device* dev, bool defaults)
{
    StateCopy copy = CopyState(dev);
    const int result = QueryUsers(dev, defaults, copy);
    std::string answer;
    if (result != 0 && result != 2) {
        vljson::array_text users(answer);
        for (size_t i = 0; i < RecordCount(copy.state, layout()); ++i)
            RecordToText(copy.state, i, users.next());
        users.close();
        answer += '\n';
    }
    Commit(dev, std::move(copy));
    if (result == 0 || result == 2)
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    return answer;
}

std::string SysParamUSer::QueryParamWithData(device* dev, std::string data)
{
    Json::Value root;
    if (!vljson::parse(data, root) || !(root.isObject() || root.isNull()))
        return kParamAnswerErr;
    uint32_t client = 0;
    if (!read_u32(root.isObject() ? root["nClient"] : Json::Value::nullSingleton(), client))
        return kParamAnswerErr;
    {
        StateCopy kind = CopyState(dev);
        kind.state.client_kind = int64_t(client);
        Commit(dev, std::move(kind));
    }
    return QueryParam(dev, false);
}

int SysParamUSer::SendUsers(device* dev, const ParamDeviceState& state)
{
    // The header goes back as the device delivered it, with every record.
    return ParamSetResultOf(
        SendRecords(dev, state.records.data(), RecordCount(state, layout()), state.header));
}

int SysParamUSer::SetParam(device* dev, std::string data)
{
    // A plain request is read in place; any other text as the JSON library
    // reads it.
    return ReadSetRoot(data, true, [&](const auto& root) { return SetUsers(dev, root); });
}

int SysParamUSer::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetUsers(dev, root);
}

template <class V> int SysParamUSer::SetUsers(device* dev, const V& root)
{
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    if (!users_to_records(dev, root, copy.state))
        return kParamSetFailed;
    const int result = SendUsers(dev, copy.state);
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}

int SysParamUSer::SetFirstUser(device* dev, const std::function<void(uint8_t* record)>& edit)
{
    {
        // The password slots work on the device's users as they are now;
        // what the query delivered is kept as any query's.
        StateCopy queried = CopyState(dev);
        const int result = QueryUsers(dev, false, queried);
        const bool empty = queried.state.records.empty();
        Commit(dev, std::move(queried));
        if (result == 2)
            return kParamSetNoRight; // as the query: the device refused the user
        if (result == 0 || empty)
            return kParamSetFailed;
    }
    StateCopy copy = CopyState(dev);
    if (RecordCount(copy.state, layout()) == 0)
        return kParamSetFailed;
    uint8_t* record = copy.state.records.data();
    edit(record);
    const int32_t size = int32_t(kRecordSize);
    std::memcpy(record, &size, sizeof size);
    const int result = SendUsers(dev, copy.state);
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}

namespace
{

// The password and name slots put one text into fields of several widths:
// each narrow field keeps the text's start, and the widest decides what the
// slot takes.
bool fits_widest(const std::string& text, const field& widest)
{
    return text.size() <= text_capacity(widest);
}

} // namespace

int SysParamUSer::SetPassword(device* dev, std::string data)
{
    // Refused before the query the slot makes, so nothing goes out.
    if (!fits_widest(data, kLongPasswordRows[0]))
        return kParamSetFailed;
    return SetFirstUser(dev, [&](uint8_t* record) {
        put_text(record + kPasswordAt, kShortPasswordWidth, data);
        put_text(record + kPassword2At, kShortPasswordWidth, data);
        put_text(record + kLongPasswordAt, kLongPasswordWidth, data);
    });
}

int SysParamUSer::SetUserAndPassword(device* dev, std::string data)
{
    Json::Value root;
    if (!ReadSetData(data, root) || !root.isObject())
        return kParamSetFailed;
    std::string name;
    std::string password;
    if (!read_text(root["UserName"], name) || !read_text(root["Password"], password)
        || !fits_widest(name, kNameRows[1]) || !fits_widest(password, kLongPasswordRows[0]))
        return kParamSetFailed;
    return SetFirstUser(dev, [&](uint8_t* record) {
        put_text(record + kUserNameAt, kUserNameWidth, name);
        put_text(record + kUserName2At, kUserName2Width, name);
        put_text(record + kPasswordAt, kShortPasswordWidth, password);
        put_text(record + kPassword2At, kShortPasswordWidth, password);
        put_text(record + kLongPasswordAt, kLongPasswordWidth, password);
    });
}
