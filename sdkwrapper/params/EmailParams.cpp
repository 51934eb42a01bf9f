#include "params/EmailParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "params/param_structs.h"
#include "vlnet.h"

#include <type_traits>
#include <utility>

using namespace vlparam;

namespace
{

// The keys both layouts share, their offsets from the first text on and
// with texts of `width` bytes.
constexpr std::array<field, 11> email_rows(uint32_t at, uint32_t width)
{
    return { {
        text("SMTP", at, width),
        text("SendEmail", at + width, width),
        text("SendEmailPW", at + 2 * width, width),
        text("RecvEmail_0", at + 3 * width, width),
        text("RecvEmail_1", at + 4 * width, width),
        text("RecvEmail_2", at + 5 * width, width),
        num("Port", at + 6 * width, kind::u32),
        num("EmailSwitch", at + 6 * width + 4, kind::u8),
        num("SSLSwitch", at + 6 * width + 5, kind::u8),
        num("intervaltime", at + 6 * width + 6, kind::u8),
        // One byte past "intervaltime" is neither read nor written.
        text("username", at + 6 * width + 8, width),
    } };
}

constexpr auto kOldRows = email_rows(4, 36);

constexpr std::array<field, 2> new_rows()
{
    return { {
        array("EnReceivePasswd", 4, kind::u8, 3),
        num("StreamType", 7, kind::u8),
    } };
}
constexpr auto kNewRows = join(new_rows(), email_rows(8, 128));

} // namespace

const field_table kNetEmailFields = table_of(kOldRows);
const field_table kNewNetEmailFields = table_of(kNewRows);

NetEmail::NetEmail()
    : EmailParam({ VLNET_PARAM_EMAIL, VLNET_PARAM_EMAIL_SIZE, kNetEmailFields, true, 0 })
{
}

NewNetEmail::NewNetEmail()
    : EmailParam({ VLNET_PARAM_EMAIL2, VLNET_PARAM_EMAIL2_SIZE, kNewNetEmailFields, true, 0 })
{
}

int EmailParam::SetParam(device* dev, std::string data)
{
    // A plain request is read in place; any other text as the JSON library
    // reads it (null, as any root but an object, sets nothing).
    return ReadSetRoot(data, true, [&](const auto& root) { return SetFrom(dev, root); });
}

int EmailParam::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetFrom(dev, root);
}

template <class V> int EmailParam::SetFrom(device* dev, const V& root)
{
    if (!root.isObject())
        return kParamSetFailed;
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    const uint32_t size = layout().size;
    std::vector<uint8_t> structure = KeptStructure(copy.state, size);
    bool written = false;
    if constexpr (std::is_same_v<V, Json::Value>)
        written = JsonToStruct(copy.state, root, structure.data());
    else
        written = json_to_record(root, structure.data(), size, layout().fields);
    if (!written)
        return kParamSetFailed;
    const int result = ParamSetResultOf(SendStructure(dev, layout().command, structure));
    if (result == kParamSetDone) {
        copy.state.structure = std::move(structure);
        copy.state.has_structure = true;
        Commit(dev, std::move(copy));
    }
    return result;
}
