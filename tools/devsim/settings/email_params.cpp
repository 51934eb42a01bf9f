// The e-mail notification settings in both layouts, kept as written
// (readKept, writeKept): 514 (264 bytes, texts of 36) and 813 (912 bytes,
// texts of 128, the stream type and three password switches).
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace devsim
{

namespace
{

// The texts from `at` on, `width` bytes each, then the port and the three
// switches: notification off, the server and sender of a new device, port
// 25 (465 with SSL on the newer layout), every 5 minutes at most.
void emailFields(std::uint8_t* rec, std::size_t at, std::size_t width, std::uint32_t port, bool ssl)
{
    const std::string texts[] = { "smtp.mail.lan", "camera@mail.lan", "", "installer@mail.lan" };
    for (std::size_t i = 0; i < std::size(texts); ++i)
        std::memcpy(rec + at + i * width, texts[i].data(), std::min(texts[i].size(), width));
    const std::size_t after = at + 6 * width;
    vlwire::putU32(rec + after, port);
    rec[after + 4] = 0; // e-mail off
    rec[after + 5] = ssl ? 1 : 0;
    rec[after + 6] = 5; // interval
    const std::string user = "camera";
    std::memcpy(rec + after + 8, user.data(), user.size());
}

void emailFactory(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index != 0 || size != VLNET_PARAM_EMAIL_SIZE)
        return;
    emailFields(rec, 4, 36, 25, false);
}

void email2Factory(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index != 0 || size != VLNET_PARAM_EMAIL2_SIZE)
        return;
    rec[4] = 1; // the first receiver's password switch
    rec[7] = 1; // the sub stream
    emailFields(rec, 8, 128, 465, true);
}

} // namespace

ParamRows emailParamRows()
{
    return {
        { VLNET_PARAM_EMAIL, RestoreCategory::Network, readKept, writeKept, ParamCount::Channels,
            emailFactory },
        { VLNET_PARAM_EMAIL2, RestoreCategory::Network, readKept, writeKept, ParamCount::Channels,
            email2Factory },
    };
}

} // namespace devsim
