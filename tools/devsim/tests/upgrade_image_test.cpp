// The device side of a VLNet firmware upgrade without a network: the file
// types a device takes, the channels the masks name, and the image checked
// while it arrives in chunks: its head (kind, byte count, version), its
// checksum, the version it gives the device.
#include "firmware_image.h"
#include "session/upgrade_image.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace devsim;

namespace
{

// A start request for a file of the given type and byte count; the sleep time 9 and the name
// "fw.bin" are fixed, and mask0 fills the first channel mask word.
std::vector<std::uint8_t> startOf(std::int32_t type, std::uint32_t length, std::uint32_t mask0 = 0)
{
    vlwire::UpgradeStart s;
    s.fileType = type;
    s.length = length;
    s.sleepTime = 9;
    s.masks[0] = mask0;
    s.name = "fw.bin";
    return vlwire::encodeUpgradeStart(s);
}

// Sends `image` in chunks of `chunk` bytes; the last answer (the first
// that is not 0).
UpgradeImage::Step send(
    UpgradeImage& device, const std::vector<std::uint8_t>& image, std::size_t chunk, Json::Value& note)
{
    UpgradeImage::Step last;
    // Each chunk's payload is its offset as a 32-bit word followed by its bytes; the last chunk
    // may be shorter.
    for (std::size_t at = 0; at < image.size(); at += chunk) {
        const std::size_t n = std::min(chunk, image.size() - at);
        std::vector<std::uint8_t> payload(4 + n);
        vlwire::putU32(payload.data(), std::uint32_t(at));
        std::copy(image.begin() + long(at), image.begin() + long(at + n), payload.begin() + 4);
        const auto step = device.data(payload, VLNET_UPGRADE_DONE, note);
        // No answer means the payload could not be read, reported as -1.
        if (!step) {
            last.code = -1;
            return last;
        }
        last = *step;
        // The first nonzero code ends the transfer, so a case stops at its first refusal; if every
        // chunk gives 0, that 0 is returned.
        if (last.code != 0)
            return last;
    }
    return last;
}

} // namespace

TEST(UpgradeImage, TheFileTypesADeviceTakes)
{
    struct Case {
        std::int32_t type;
        bool takesType7, recorder;
        std::int32_t code;
    };
    // Types 3 and 6 are taken by any device here, 7 only where takesType7 is set, 4 and 5 only by
    // a recorder, 9 by none.
    const Case cases[] = {
        { 3, false, false, 0 },
        { 6, false, false, 0 },
        { 7, false, true, VLNET_UPGRADE_TYPE_REFUSED },
        { 7, true, false, 0 },
        { 4, false, false, VLNET_UPGRADE_TYPE_REFUSED },
        { 5, false, false, VLNET_UPGRADE_TYPE_REFUSED },
        { 4, false, true, 0 },
        { 5, false, true, 0 },
        { 9, true, true, VLNET_UPGRADE_TYPE_REFUSED },
    };
    for (const Case& c : cases) {
        UpgradeImage device;
        Json::Value note;
        const auto code = device.start(startOf(c.type, 4096), { c.takesType7, c.recorder }, note);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, c.code) << "type " << c.type;
        // The device is active only after a taken start.
        EXPECT_EQ(device.active(), c.code == 0);
    }
    UpgradeImage device;
    Json::Value note;
    // A 1023-byte file is refused as bad, while 3000 and 4096 bytes are taken.
    EXPECT_EQ(device.start(startOf(3, 1023), {}, note), VLNET_UPGRADE_FILE_BAD);
    // Twenty zero bytes are no start request at all, so no code comes back.
    EXPECT_FALSE(device.start(std::vector<std::uint8_t>(20, 0), {}, note)) << "no start request";
}

TEST(UpgradeImage, TheMasksNameTheCamerasOfAnIpCameraImage)
{
    // Each of the 17 words carries 32 channels, bit n of word w giving channel 32·w + n: 0xA gives
    // 1 and 3, bit 1 of word 1 gives 33, the top bit of word 16 gives 543.
    std::uint32_t masks[17] = {};
    masks[0] = 0xAu;
    masks[1] = 0x2u;
    masks[16] = 0x80000000u;
    EXPECT_EQ(UpgradeImage::maskChannels(masks), (std::vector<int> { 1, 3, 33, 543 }));

    UpgradeImage device;
    Json::Value note;
    const auto image = vlwire::firmwareImage(5, "IPC1", 3000);
    // Type 5 to a recorder, with mask 0x9 naming channels 0 and 3; the note records the sleep time
    // and the two channels.
    ASSERT_EQ(device.start(startOf(5, 3000, 0x9u), { false, true }, note), 0);
    EXPECT_EQ(note["sleep_time"], 9);
    EXPECT_EQ(note["channels"].size(), 2u);
    // The 3000 bytes go in three chunks of 1000; the finished step is for cameras 0 and 3 and
    // carries the version from the image head.
    const auto step = send(device, image, 1000, note);
    EXPECT_EQ(step.code, VLNET_UPGRADE_DONE);
    EXPECT_TRUE(step.forCameras);
    EXPECT_EQ(step.cameras, (std::vector<int> { 0, 3 }));
    EXPECT_EQ(step.version, "IPC1");
}

TEST(UpgradeImage, TheImageIsCheckedAsItArrives)
{
    // Variants of a 5000-byte type-3 image: the announced length at offset 16 one short, a tab in
    // the version text, the version bytes 24 to 55 zeroed, the head size word at offset 8 set to
    // 65, a body byte flipped, and images naming a model, one with a newline in the model text and
    // one with a changed body byte.
    const auto headed = vlwire::firmwareImage(3, "V2.0.1", 5000);
    auto plain = std::vector<std::uint8_t>(5000, 0x33);
    auto otherKind = vlwire::firmwareImage(7, "V2.0.1", 5000);
    auto wrongLength = vlwire::firmwareImage(3, "V2.0.1", 5000);
    vlwire::putU32(wrongLength.data() + 16, 4999);
    auto badVersion = headed;
    badVersion[26] = '\t';
    auto noVersion = headed;
    std::fill(noVersion.begin() + 24, noVersion.begin() + 56, 0);
    auto headSize = headed;
    vlwire::putU32(headSize.data() + 8, 65);
    auto bodyChanged = headed;
    bodyChanged[4000] ^= 1;
    const auto forModel = vlwire::firmwareImage(3, "V2.0.2", 5000, 1, "VL-N516");
    const auto forOther = vlwire::firmwareImage(3, "V2.0.2", 5000, 1, "VL-IPC-4M20");
    auto modelChanged = forModel;
    modelChanged[60] = '\n';
    auto modelBody = forModel;
    modelBody[100] ^= 1;
    // A device of model VL-N516; one that takes only images with a head.
    UpgradeTarget any;
    any.model = "VL-N516";
    UpgradeTarget checking = any;
    checking.requireHead = true;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        std::size_t chunk;
        std::int32_t code;
        std::string version;
        UpgradeTarget target;
    };
    // A 7-byte chunk splits the head over many chunks and must give the same result as the whole
    // image; a plain image has no version, and refusals leave the version empty.
    const Case cases[] = {
        { "a headed image, whole", headed, 5000, VLNET_UPGRADE_DONE, "V2.0.1", any },
        { "its head across chunks", headed, 7, VLNET_UPGRADE_DONE, "V2.0.1", any },
        { "a plain image", plain, 1000, VLNET_UPGRADE_DONE, "", any },
        { "a plain image to a device that checks", plain, 1000, VLNET_UPGRADE_FILE_BAD, "", checking },
        { "a headed image to a device that checks", headed, 1000, VLNET_UPGRADE_DONE, "V2.0.1", checking },
        { "firmware of another kind", otherKind, 1000, VLNET_UPGRADE_TYPE_REFUSED, "", any },
        { "a head that announces another length", wrongLength, 1000, VLNET_UPGRADE_FILE_BAD, "", any },
        { "a version that is no text", badVersion, 30, VLNET_UPGRADE_FILE_BAD, "", any },
        { "no version", noVersion, 1000, VLNET_UPGRADE_FILE_BAD, "", any },
        { "a head of another size", headSize, 1000, VLNET_UPGRADE_FILE_BAD, "", any },
        { "a body that does not match the checksum", bodyChanged, 1000, VLNET_UPGRADE_FILE_UNREADABLE, "",
            any },
        { "firmware for the device's model", forModel, 1000, VLNET_UPGRADE_DONE, "V2.0.2", checking },
        { "its model head across chunks", forModel, 7, VLNET_UPGRADE_DONE, "V2.0.2", checking },
        { "firmware for another model", forOther, 1000, VLNET_UPGRADE_TYPE_REFUSED, "", any },
        { "a model that is no text", modelChanged, 1000, VLNET_UPGRADE_FILE_BAD, "", any },
        { "a model image whose body was changed", modelBody, 1000, VLNET_UPGRADE_FILE_UNREADABLE, "", any },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeImage device;
        Json::Value note;
        // Every case starts as type 3 with the image's byte count, so a refusal of the kind comes
        // from the image head, as with the type-7 image.
        ASSERT_EQ(device.start(startOf(3, std::uint32_t(c.image.size())), c.target, note), 0);
        const auto step = send(device, c.image, c.chunk, note);
        EXPECT_EQ(step.code, c.code) << note.toStyledString();
        EXPECT_EQ(step.version, c.version);
        EXPECT_FALSE(device.active()) << "the image ended either way";
        // None of these type-3 images is for cameras.
        EXPECT_FALSE(step.forCameras);
    }
}
