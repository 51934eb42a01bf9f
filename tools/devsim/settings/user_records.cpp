/*
 * Lays the device's user accounts out as VLNet user records, takes written records back, and
 * serves the web paths for the administrator account. A read gives a header of three text slots (a
 * label, the user count, the layout) and then one fixed-size record per user, with the password
 * and name in the c32 or c8 slots as the device info flag selects. A write, from a VLNet parameter
 * message or writeUserRecords, goes through applyUserRecords: the writer must be an enabled
 * administrator, the records change a copy of the device, and the copy replaces it only once every
 * record has passed. The web set opens the password through WebSecrets after the secondary
 * authentication has succeeded.
 */
#include "settings/user_records.h"

#include "common/json.h"
#include "model/password_rules.h"
#include "model/records.h"
#include "session/param_messages.h"
#include "session/request_checks.h"
#include "vlnet.h"
#include "web/web_secrets.h"
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace devsim
{

namespace
{

constexpr const char* kUsersGetPath = "/API/SystemConfig/User/Get";
constexpr const char* kUsersSetPath = "/API/SystemConfig/User/Set";

// Reads up to the first zero byte, or all N bytes when none is zero, so a full slot needs no
// terminator.
template <std::size_t N> std::string userSlotText(const char (&slot)[N])
{
    return std::string(slot, strnlen(slot, N));
}

// Zeroes the slot and then copies at most N bytes: a 10-byte text in an 8-byte slot keeps its
// first 8 bytes and gets no terminator.
template <std::size_t N> void putSlot(char (&slot)[N], const std::string& text)
{
    std::memset(slot, 0, N);
    std::memcpy(slot, text.data(), std::min(text.size(), N));
}

// The text a slot of `size` bytes shows of `text`.
std::string slotForm(const std::string& text, std::size_t size)
{
    // Counts bytes: "administrator" with a size of 8 gives "administ". A write that sends back
    // what a read gave for a long name or password still matches this form.
    return text.substr(0, size);
}

} // namespace

bool c32Passwords(const Device& d)
{
    // Chooses the record layout: with the flag set, records use c32_password and user_name2,
    // otherwise password and user_name.
    return (deviceInfoRecord(d, nullptr).flags228 & VLNET_F228_C32_PASSWORD) != 0;
}

namespace
{

// The header and records of a user list as device d keeps it.
std::vector<std::uint8_t> headerOf(const Device& d, const std::vector<User>& users)
{
    VLNET_USER_HEADER header;
    // Clears padding and the unused slots so that every byte of the header is defined.
    std::memset(&header, 0, sizeof header);
    putSlot(header.text[0], "users");
    // The count slot holds the user count as decimal text, for example "3" for three users.
    putSlot(header.text[1], std::to_string(users.size()));
    putSlot(header.text[2], c32Passwords(d) ? "c32" : "c8");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
    return std::vector<std::uint8_t>(bytes, bytes + sizeof header);
}

std::vector<std::uint8_t> recordsOf(const Device& d, const std::vector<User>& users)
{
    const bool c32 = c32Passwords(d);
    std::vector<std::uint8_t> out;
    out.reserve(users.size() * sizeof(VLNET_USER_RECORD));
    for (const auto& u : users) {
        VLNET_USER_RECORD r;
        std::memset(&r, 0, sizeof r);
        r.size = sizeof r;
        r.enabled = u.enabled ? 1 : 0;
        r.admin = u.admin ? 1 : 0;
        // Only the slot pair of the current layout is filled; the other pair stays zero.
        if (c32) {
            putSlot(r.c32_password, u.password);
            putSlot(r.user_name2, u.name);
        } else {
            putSlot(r.password, u.password);
            putSlot(r.user_name, u.name);
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
        out.insert(out.end(), bytes, bytes + sizeof r);
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> userHeader(const Device& d)
{
    return headerOf(d, d.users);
}

std::vector<std::uint8_t> userRecords(const Device& d)
{
    return recordsOf(d, d.users);
}

std::int32_t applyUserRecords(
    Device& d, const std::string& user, const std::uint8_t* records, std::size_t count, Json::Value& note)
{
    // These note entries are set before any check, so a refused write still reports how many
    // records it carried.
    note["count"] = Json::UInt(count);
    note["changed"] = Json::Value(Json::arrayValue);
    const User* writer = d.findUser(user);
    if (!writer || !writer->enabled || !writer->admin)
        return noted(note, vlwire::kNoRight, "the user may not change accounts");
    const bool c32 = c32Passwords(d);
    note["layout"] = c32 ? "c32" : "c8";
    // Every change goes to this copy. A refused record returns before the copy replaces d, so the
    // device keeps all its accounts as they were.
    Device copy = d;
    constexpr std::size_t kShortName = sizeof(VLNET_USER_RECORD::user_name);
    constexpr std::size_t kLongName = sizeof(VLNET_USER_RECORD::user_name2);
    for (std::size_t i = 0; i < count; ++i) {
        VLNET_USER_RECORD r;
        // The caller passes `count` whole records; memcpy also avoids reading a record at an
        // unaligned address.
        std::memcpy(&r, records + i * sizeof r, sizeof r);
        // Record i is user i, as the read listed them.
        if (i >= copy.users.size())
            return noted(note, vlwire::kBadRequest,
                "a record for user " + std::to_string(i) + " of " + std::to_string(copy.users.size()));
        User& target = copy.users[i];
        const std::size_t nameSlot = c32 ? kLongName : kShortName;
        const std::string name = c32 ? userSlotText(r.user_name2) : userSlotText(r.user_name);
        // A name the slot shows as the read gave it (or none) keeps the
        // user's; another renames the user.
        if (!name.empty() && name != slotForm(target.name, nameSlot)) {
            // Other users' full names are compared with the slot text, and the check runs against
            // names already changed by earlier records.
            for (std::size_t j = 0; j < copy.users.size(); ++j)
                if (j != i && copy.users[j].name == name)
                    return noted(note, vlwire::kBadRequest, "two users of one name");
            target.name = name;
            note["renamed"].append(vljson::valid_utf8(name));
        }
        const std::size_t passwordSlot = c32 ? sizeof r.c32_password : sizeof r.password;
        const std::string password = c32 ? userSlotText(r.c32_password) : userSlotText(r.password);
        // The password as the read gave it changes nothing and is not held
        // to the rules again.
        if (password == slotForm(target.password, passwordSlot))
            continue;
        // Only the c8 layout carries a confirmation slot (password2); c32 records skip this check.
        if (!c32 && userSlotText(r.password2) != password)
            return noted(note, vlwire::kBadRequest, "the confirmation differs");
        // The rules come from the copy, and the check uses the user's name after any rename made
        // by this record.
        const PasswordCheck check = checkPassword(password, target.name, copy.passwordRules);
        if (check != PasswordCheck::Ok)
            return noted(note, vlwire::kBadRequest,
                std::string("the password breaks a rule: ") + passwordCheckName(check));
        target.password = password;
        note["changed"].append(vljson::valid_utf8(target.name));
    }
    d = std::move(copy);
    return noted(note, vlwire::kOk);
}

std::int32_t writeUserRecords(
    DeviceStore& store, int id, const std::string& user, const std::string& records, Json::Value& note)
{
    constexpr std::size_t kSize = sizeof(VLNET_USER_RECORD);
    // An empty string, or one that is not a whole multiple (for example one and a half records),
    // is refused before the store is touched.
    if (records.empty() || records.size() % kSize != 0)
        return noted(note, vlwire::kBadRequest, "no whole number of user records");
    // Stays kUnsupported if the store does not run the function, for example for an id it does not
    // hold.
    std::int32_t result = vlwire::kUnsupported;
    store.modify(id, [&](Device& d) {
        result = applyUserRecords(
            d, user, reinterpret_cast<const std::uint8_t*>(records.data()), records.size() / kSize, note);
    });
    return result;
}

namespace
{

std::int32_t readUsers(const Device& d, ParamRead& r)
{
    // The factory list: the administrator alone, without a password (as a
    // reset of the accounts leaves it).
    std::vector<User> factory(1);
    factory[0].name = "admin";
    factory[0].admin = true;
    // A defaults read answers the factory list and leaves the device's own users aside.
    const std::vector<User>& users = r.defaults ? factory : d.users;
    const auto header = headerOf(d, users);
    r.header.assign(header.begin(), header.end());
    const auto records = recordsOf(d, users);
    // Hands the records over one fixed-size record at a time, one addRecord per user.
    for (std::size_t at = 0; at < records.size(); at += sizeof(VLNET_USER_RECORD))
        std::memcpy(r.addRecord(), records.data() + at, sizeof(VLNET_USER_RECORD));
    r.note["users"] = Json::UInt(users.size());
    return vlwire::kOk;
}

std::int32_t writeUsers(Device& d, ParamWrite& w)
{
    return applyUserRecords(d, w.user, w.records, w.count, w.note);
}

} // namespace

ParamRows userParamRows()
{
    return { { VLNET_PARAM_USERS, RestoreCategory::None, readUsers, writeUsers } };
}

void addUserPaths(WebServer& web, WebSecrets& secrets)
{
    WebPath get;
    // Answers only the main account, under user_info.ADMIN; a device without one answers an empty
    // user_info.
    get.handle = [](WebCall& c) {
        Json::Value admin;
        c.store.read(c.device, [&](const Device& d) {
            if (const User* u = d.mainAccount()) {
                admin = Json::Value(Json::objectValue);
                admin["username"] = vljson::valid_utf8(u->name);
                admin["enabled"] = u->enabled;
                admin["level"] = u->admin ? "administrator" : "user";
            }
        });
        Json::Value info(Json::objectValue);
        if (!admin.isNull())
            info["ADMIN"] = admin;
        Json::Value data(Json::objectValue);
        data["user_info"] = info;
        return WebAnswer::success(data);
    };
    web.addPath(kUsersGetPath, std::move(get));

    WebPath set;
    set.handle = [&secrets](WebCall& c) {
        if (c.secrets.secondaryAuth != "ok")
            return WebAnswer::failure("auth_failed", 200);
        const Json::Value& data = vljson::member(c.json, "data");
        const Json::Value& admin = vljson::member(vljson::member(data, "user_info"), "ADMIN");
        if (vljson::member(data, "type") != "SavePassword" || !admin.isObject()
            || !vljson::has(admin, "base_enc_password"))
            return WebAnswer::failure("invalid_param", 200);
        std::string name;
        bool known = false;
        c.store.read(c.device, [&](const Device& d) {
            const Json::Value& given = vljson::member(admin, "username");
            // A string username selects that user; without one the main account is used.
            const User* u = given.isString() ? d.findUser(given.asString()) : d.mainAccount();
            if (u) {
                name = u->name;
                known = true;
            }
        });
        if (!known)
            return WebAnswer::failure("invalid_param", 200);
        std::string password;
        // The result string of openPassword is written to the note and, if it is not "ok", becomes
        // the failure's code.
        const std::string opened
            = secrets.openPassword(c.device, name, admin["base_enc_password"], &password);
        c.note["enc_password"] = opened;
        c.note["account"] = vljson::valid_utf8(name);
        if (opened != "ok")
            return WebAnswer::failure(opened, 200);
        c.store.modify(c.device, [&](Device& d) {
            // The user is looked up again by name because the store is released between the read
            // above and this modify.
            if (User* u = d.findUser(name))
                u->password = password;
        });
        return WebAnswer::success();
    };
    web.addPath(kUsersSetPath, std::move(set));
}

} // namespace devsim
