/*
 * Holds the single table of parameter messages, each with its record size, header size and form,
 * and answers lookups against it. The rows are a constexpr array that is checked at compile time
 * to be in strictly rising message order. That order lets paramSizes find a row by binary search
 * and ensures each message appears only once. paramTableBegin and paramTableEnd expose the same
 * array for walking every row. maskWordChannel turns a per-channel mask word back into one channel
 * number, undoing channelMaskWord from the header.
 */
#include "param_table.h"

#include "vlnet.h"

#include <algorithm>
#include <iterator>

namespace vlwire
{

namespace
{

// Short aliases for the three forms most rows use; the two forms used by a single row each are
// written out in full in that row.
constexpr ParamForm S = ParamForm::Structure;
constexpr ParamForm C = ParamForm::PerChannel;
constexpr ParamForm L = ParamForm::List;

// In message order (paramSizes searches it by halves).
constexpr ParamSizes kTable[] = {
    { VLNET_PARAM_VERSION, VLNET_PARAM_VERSION_SIZE, 0, S },
    { VLNET_PARAM_STORAGE, VLNET_PARAM_STORAGE_SIZE, VLNET_PARAM_STORAGE_HEADER_SIZE, L },
    { VLNET_PARAM_USERS, VLNET_PARAM_USERS_SIZE, VLNET_PARAM_USERS_HEADER_SIZE, L },
    { VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, 0, C },
    { VLNET_PARAM_NETWORK, VLNET_PARAM_NETWORK_SIZE, 0, S },
    { VLNET_PARAM_EMAIL, VLNET_PARAM_EMAIL_SIZE, 0, S },
    { VLNET_PARAM_MOTION, VLNET_PARAM_MOTION_SIZE, 0, C },
    { VLNET_PARAM_ALARM_IN, VLNET_PARAM_ALARM_IN_SIZE, 0, C },
    { VLNET_PARAM_RECORD_CONFIG, VLNET_PARAM_RECORD_CONFIG_SIZE, VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE, C },
    { VLNET_PARAM_RECORD_PLAN, VLNET_PARAM_RECORD_PLAN_SIZE, 0, C },
    { VLNET_PARAM_RESET, VLNET_PARAM_RESET_SIZE, 0, S },
    { VLNET_PARAM_TIME, VLNET_PARAM_TIME_SIZE, 0, S },
    { VLNET_PARAM_IP_CHANNELS, VLNET_PARAM_IP_CHANNELS_SIZE, 0, C },
    { VLNET_PARAM_CAMERA_ALARM_IN, VLNET_PARAM_ALARM_IN_SIZE, 0, C },
    { VLNET_PARAM_RTSP, VLNET_PARAM_RTSP_SIZE, 0, S },
    { VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_STREAM_SIZE, 0, C },
    { VLNET_PARAM_SUB_STREAM, VLNET_PARAM_STREAM_SIZE, 0, C },
    { VLNET_PARAM_MOBILE_STREAM, VLNET_PARAM_STREAM_SIZE, 0, C },
    { VLNET_PARAM_OSD, VLNET_PARAM_OSD_SIZE, 0, C },
    { VLNET_PARAM_PRODUCT_INFO, 0, VLNET_PARAM_PRODUCT_INFO_SIZE, ParamForm::HeaderOnly },
    { VLNET_PARAM_PUSH, VLNET_PARAM_PUSH_SIZE, 0, S },
    { VLNET_PARAM_IPV6, VLNET_PARAM_IPV6_SIZE, 0, S },
    { VLNET_PARAM_DEVICE_INFO, VLNET_PARAM_DEVICE_INFO_SIZE, 0, S },
    { VLNET_PARAM_RECORD_STATUS, VLNET_PARAM_RECORD_STATUS_SIZE, 0, C },
    { VLNET_PARAM_AREA_ENCODE, VLNET_PARAM_AREA_ENCODE_SIZE, 0, C },
    { VLNET_PARAM_LIVE, VLNET_PARAM_LIVE_SIZE, 0, C },
    { VLNET_PARAM_WIZARD, VLNET_PARAM_WIZARD_SIZE, 0, S },
    { VLNET_PARAM_PIR, VLNET_PARAM_PIR_SIZE, 0, C },
    { VLNET_PARAM_PUSH_SUBSCRIPTION, VLNET_PARAM_PUSH_SUBSCRIPTION_SIZE, 0, S },
    { VLNET_PARAM_DEVICE_INFO2, VLNET_PARAM_DEVICE_INFO2_SIZE, 0, S },
    { VLNET_PARAM_CLOUD_STORAGE, VLNET_PARAM_CLOUD_STORAGE_SIZE, VLNET_PARAM_CLOUD_STORAGE_HEADER_SIZE, C },
    { VLNET_PARAM_ALARM_IN_GROUPS, VLNET_PARAM_ALARM_IN_GROUPS_SIZE, 0, C },
    { VLNET_PARAM_EMAIL2, VLNET_PARAM_EMAIL2_SIZE, 0, S },
    { VLNET_PARAM_ALARM_STREAM, VLNET_PARAM_STREAM_SIZE, 0, C },
    { VLNET_PARAM_LIVE_CHANNEL, VLNET_PARAM_LIVE_CHANNEL_SIZE, 0, ParamForm::SelectedStructure },
    { VLNET_PARAM_DROPBOX, VLNET_PARAM_DROPBOX_SIZE, 0, S },
    { VLNET_PARAM_FLOOD_LIGHT, VLNET_PARAM_FLOOD_LIGHT_SIZE, 0, C },
    { VLNET_PARAM_CAMERA_NETWORK, VLNET_PARAM_CAMERA_NETWORK_SIZE, 0, L },
};

// Each message must be strictly greater than the one before it. A row out of order, or a message
// listed twice, therefore fails the build through the static_assert below instead of making the
// binary search in paramSizes miss rows.
constexpr bool inOrder()
{
    for (std::size_t i = 1; i < std::size(kTable); ++i)
        if (kTable[i - 1].message >= kTable[i].message)
            return false;
    return true;
}
static_assert(inOrder(), "the parameter table is kept in message order, each message once");

} // namespace

// lower_bound finds the first row whose message is not below the one asked for. That row matches
// only if its message is exactly equal, so a message that falls between two rows, or past the last
// row, gives null.
const ParamSizes* paramSizes(std::int32_t message)
{
    const ParamSizes* end = std::end(kTable);
    const ParamSizes* at = std::lower_bound(std::begin(kTable), end, message,
        [](const ParamSizes& row, std::int32_t m) { return row.message < m; });
    return at != end && at->message == message ? at : nullptr;
}

// Reads back both shapes that channelMaskWord writes: a single bit for channels 0 to 31, or a high
// half of all ones carrying the number itself.
int maskWordChannel(std::uint32_t word)
{
    // The low half is the channel number and is accepted only from 32 to 255, since lower channels
    // use the one-bit shape. For example, 0xFFFF0028 gives 40, while 0xFFFF0005 and 0xFFFFFFFF
    // (low half 65535) give kNoSingleChannel.
    if ((word & 0xFFFF0000u) == 0xFFFF0000u) {
        const int c = int(word & 0xFFFFu);
        // A selector reaches channel 255 at most; 0xFFFFFFFF is every channel.
        return c >= 32 && c < 256 ? c : kNoSingleChannel;
    }
    // word & (word - 1) clears the lowest set bit, so it is zero only when exactly one bit is set;
    // 0, and any word with several bits set, names no single channel.
    if (word == 0 || (word & (word - 1)) != 0)
        return kNoSingleChannel;
    // Counts trailing zero bits to find the index of the one set bit; 0x00000100 shifts eight
    // times and gives channel 8. The loop ends because word is known to be non-zero here.
    int c = 0;
    while (!(word & 1u)) {
        word >>= 1;
        ++c;
    }
    return c;
}

// Begin and end pointers over the same static table, for callers that walk every row in message
// order.
const ParamSizes* paramTableBegin()
{
    return std::begin(kTable);
}

const ParamSizes* paramTableEnd()
{
    return std::end(kTable);
}

} // namespace vlwire
