#include "params/DeviceSetupParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/device.h"
#include "params/param_structs.h"
#include "vlnet.h"

#include <cstring>
#include <utility>
#include <vector>

using namespace vlparam;

namespace
{

// ---- 582: key and board identifiers ----

constexpr uint32_t kIdentifiersSize = VLNET_PARAM_PRODUCT_INFO_SIZE;
constexpr uint32_t kKeyIdAt = 4;
constexpr uint32_t kBoardIdAt = 8;
constexpr uint32_t kBoardIdWidth = 16;
constexpr uint32_t kDeviceTypeAt = 24;

// A set writes the three keys into the structure of the device's last
// query: a missing "KeyID" or "DeviceType" writes 0, a missing "BoardID"
// leaves the field as it is.
constexpr field kIdentifierRows[] = {
    num("KeyID", kKeyIdAt, kind::u32),
    // Devices that never had a board identifier leave the field empty or
    // binary: answered as "". Written with at most 15 bytes, so that the
    // device always finds a NUL.
    text("BoardID", kBoardIdAt, kBoardIdWidth, text_read::text_only, text_write::with_nul, set_rule::if_set),
    num("DeviceType", kDeviceTypeAt, kind::u8),
};

// The header callback: the device's structure over the one whose pointer
// the request carries.
void VLNET_CALL CopyIdentifiers(const void* header, void* user)
{
    if (header && user)
        std::memcpy(user, header, kIdentifiersSize);
}

// ---- 720: the first-start wizard ----

constexpr uint32_t kWizardSize = VLNET_PARAM_WIZARD_SIZE;
constexpr uint32_t kCityAt = 56;
constexpr uint32_t kCityWidth = 128;

// The clock; members keep the structure's offsets (the object stands at 0).
constexpr field kClockRows[] = {
    num("Year", 8, kind::u16),
    num("Month", 10, kind::u8),
    num("Day", 11, kind::u8),
    num("Hour", 12, kind::u8),
    num("Minute", 13, kind::u8),
    num("Second", 14, kind::u8),
};
constexpr field_table kClock = table_of(kClockRows);

constexpr field kWizardRows[] = {
    object("time", 0, kClock),
    num("LanguageMask", 16, kind::u64),
    num("AreaMask", 24, kind::u64),
    num("selLanguage", 32, kind::u8),
    num("selArea", 33, kind::u8),
    num("TimeMode", 34, kind::u8),
    num("TimeDisplayMode", 35, kind::u8),
    num("DateMode", 36, kind::u8),
    num("TimeZone", 37, kind::u8),
    num("Frequency", 38, kind::u8),
    num("NetworkTimeCheck", 39, kind::u8),
    // The device finds the name's end by its NUL: at most 127 bytes, and a
    // name that fills the field has lost its end (answered as "").
    text("cityName", kCityAt, kCityWidth, text_read::ended_text_only, text_write::with_nul),
};

} // namespace

const field_table kKeyIdBoardIdFields = table_of(kIdentifierRows);
const field_table kBootWizardFields = table_of(kWizardRows);

// ---- KeyIDBoardID ---------------------------------------------------------------

KeyIDBoardID::KeyIDBoardID()
    : CParamStruct({ VLNET_PARAM_PRODUCT_INFO, kIdentifiersSize, kKeyIdBoardIdFields, true, 0 })
{
}

int KeyIDBoardID::CallQuery(device* dev, bool, uint8_t* buffer) const
{
    // A header alone, no records: the selector's place carries the
    // structure, which the network SDK never reads as a selector.
    VLNET_QUERY_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = VLNET_PARAM_PRODUCT_INFO;
    request.channels = reinterpret_cast<const VLNET_CHANNEL_MASK*>(buffer);
    request.header_size = int32_t(kIdentifiersSize);
    request.header_callback = &CopyIdentifiers;
    request.user = buffer;
    return dev->conn().sdk().query_param(dev->login_handle(), &request);
}

int KeyIDBoardID::SetParam(device* dev, std::string data)
{
    // A plain request is read in place; any other text as the JSON library
    // reads it (null, as any root but an object, sets nothing).
    return ReadSetRoot(data, true, [&](const auto& root) { return SetFrom(dev, root); });
}

int KeyIDBoardID::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetFrom(dev, root);
}

template <class V> int KeyIDBoardID::SetFrom(device* dev, const V& root)
{
    if (!root.isObject())
        return kParamSetFailed;
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    // The bytes no key writes go back as the device delivered them.
    std::vector<uint8_t> structure = KeptStructure(copy.state, kIdentifiersSize);
    if (!json_to_record(root, structure.data(), structure.size(), kKeyIdBoardIdFields))
        return kParamSetFailed; // nothing sent
    StampSize(structure);

    const int result = ParamSetResultOf(SendStructure(dev, VLNET_PARAM_PRODUCT_INFO, structure));
    if (result == kParamSetDone) {
        copy.state.structure = std::move(structure);
        copy.state.has_structure = true;
        Commit(dev, std::move(copy));
    }
    return result;
}

// ---- BootWizard -----------------------------------------------------------------

BootWizard::BootWizard()
    : CParamStruct({ VLNET_PARAM_WIZARD, kWizardSize, kBootWizardFields, false, 0 })
{
}
