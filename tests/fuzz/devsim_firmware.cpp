// The firmware image a client sends a simulated device over VLNet, checked
// as the device checks it while it arrives: its head, the byte count it
// announces, its kind against the file type, its checksum.
//   byte 0: bit 0 the device takes file type 7, bit 1 it is a recorder,
//   bit 3 it takes only images with a head (of its model, "VL-N516");
//   byte 1: the file type; byte 2: the chunk size in units of 64 bytes
//   (0: one chunk); bytes 3 to 4: the byte count announced (0: the image's
//   own); then the image, led by a valid head for the file type when bit 2
//   of byte 0 is set (its checksum over the rest), padded with zeros to
//   1024 bytes
#include "firmware_image.h"
#include "fuzz.h"
#include "session/upgrade_image.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>

namespace devsim_firmware
{

using namespace devsim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const std::uint8_t facts = in.byte();
    const std::int32_t fileType = in.byte();
    const std::size_t chunk = std::size_t(in.byte()) * 64;
    const std::uint16_t announced = in.u16();
    const std::string rest = in.rest();
    std::vector<std::uint8_t> image(rest.begin(), rest.end());
    if (facts & 4) {
        std::vector<std::uint8_t> body(image);
        body.resize(std::max<std::size_t>(body.size(), VLNET_UPGRADE_MIN_BYTES - vlwire::kFirmwareHeadSize));
        vlwire::FirmwareHead head;
        head.kind = fileType;
        head.length = std::uint32_t(body.size() + vlwire::kFirmwareHeadSize);
        head.checksum = vlwire::firmwareChecksum(0, body.data(), body.size());
        head.version = "V1.2.3";
        image = vlwire::encodeFirmwareHead(head);
        image.insert(image.end(), body.begin(), body.end());
    }
    image.resize(std::max<std::size_t>(image.size(), VLNET_UPGRADE_MIN_BYTES));

    vlwire::FirmwareHead head;
    const vlwire::HeadKind kind = vlwire::readFirmwareHead(image.data(), head);
    if (kind == vlwire::HeadKind::valid
        && (head.version.empty() || head.version.size() > vlwire::kFirmwareVersionSize
            || !vljson::is_valid_utf8(head.version)))
        __builtin_trap();

    UpgradeTarget target;
    target.takesType7 = facts & 1;
    target.recorder = facts & 2;
    target.requireHead = facts & 8;
    target.model = "VL-N516";
    vlwire::UpgradeStart start;
    start.fileType = fileType;
    start.length = announced ? announced : std::uint32_t(image.size());
    start.masks[0] = 0x0B;
    Json::Value note(Json::objectValue);
    UpgradeImage device;
    const auto code = device.start(vlwire::encodeUpgradeStart(start), target, note);
    if (!code || *code != 0)
        return 0;
    const std::size_t step = chunk ? chunk : image.size();
    for (std::size_t at = 0; at < image.size() && device.active(); at += step) {
        const std::size_t n = std::min(step, image.size() - at);
        std::vector<std::uint8_t> payload(4 + n);
        vlwire::putU32(payload.data(), std::uint32_t(at));
        std::copy(image.begin() + long(at), image.begin() + long(at + n), payload.begin() + 4);
        const auto answer = device.data(payload, VLNET_UPGRADE_DONE, note);
        if (!answer)
            __builtin_trap(); // an image under way always answers
        if (answer->code == VLNET_UPGRADE_DONE) {
            // Whole: only as announced, and a head's version or none.
            if (at + n != start.length || (kind != vlwire::HeadKind::valid && !answer->version.empty())
                || (kind != vlwire::HeadKind::valid && target.requireHead)
                || (kind == vlwire::HeadKind::valid && answer->version != head.version))
                __builtin_trap();
        } else if (answer->code != 0 && device.active()) {
            __builtin_trap(); // a refusal drops the image
        }
    }
    vlfuzz::check_output_json(vljson::write_compact(note).c_str());
    return 0;
}

} // namespace devsim_firmware
