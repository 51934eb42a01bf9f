// The shapes of a device's live streams and the refusals of a stream
// request, without a network: streams 0 to 2 follow the channel's stream
// settings, 4 and 6 have their own, and a group of frames carries the
// bitrate.
#include "media/stream_shapes.h"
#include "settings/stream_osd.h"
#include "vlnet.h"

#include <gtest/gtest.h>

namespace stream_shapes_test
{

using namespace devsim;

namespace
{

// Two users: "admin" with default rights, and "viewer" with preview turned off, whose request is
// refused for lack of authority. The channels keep their default settings.
Device recorder(int channels)
{
    Device d;
    d.kind = Kind::Nvr;
    d.channels.resize(std::size_t(channels));
    User admin;
    admin.name = "admin";
    d.users.push_back(admin);
    User viewer;
    viewer.name = "viewer";
    viewer.rights.preview = false;
    d.users.push_back(viewer);
    return d;
}

// Only channel and stream are set; the other request fields keep their defaults.
vlwire::StreamOpen ask(std::uint32_t channel, std::uint8_t stream)
{
    vlwire::StreamOpen r;
    r.channel = channel;
    r.stream = stream;
    return r;
}

} // namespace

TEST(StreamShapes, TheSettingsOfTheChannelShapeItsStreams)
{
    Device d = recorder(2);
    // The sub stream's shape on channel 1 comes from that channel's sub settings: size from the
    // resolution name, fps, and kbps from the level.
    const StreamShape sub = streamShape(d, 1, VLNET_STREAM_SUB);
    EXPECT_EQ(std::to_string(sub.width) + "*" + std::to_string(sub.height),
        resolutionName(1, d.channels[1].streams[1].resolution));
    EXPECT_EQ(sub.fps, d.channels[1].streams[1].fps);
    EXPECT_EQ(sub.kbps, levelBitrate(1, d.channels[1].streams[1].level));

    // A change of the settings shows in the shape.
    d.channels[1].streams[1].resolution = 0;
    d.channels[1].streams[1].fps = 10;
    d.channels[1].streams[1].custom = true;
    d.channels[1].streams[1].customBitrate = 1000;
    const StreamShape changed = streamShape(d, 1, VLNET_STREAM_SUB);
    EXPECT_EQ(std::to_string(changed.width) + "*" + std::to_string(changed.height), resolutionName(1, 0));
    EXPECT_EQ(changed.fps, 10);
    EXPECT_EQ(changed.kbps, 1000);

    // The zero-channel and fourth streams have their own shapes, 1920 and 640 wide, apart from the
    // channel's settings.
    const StreamShape zero = streamShape(d, 0, VLNET_STREAM_ZERO_CHANNEL);
    const StreamShape fourth = streamShape(d, 0, VLNET_STREAM_FOURTH);
    EXPECT_EQ(zero.width, 1920);
    EXPECT_EQ(fourth.width, 640);
}

TEST(StreamShapes, AGroupOfFramesCarriesTheBitrate)
{
    for (int fps : { 1, 15, 25, 30 }) {
        StreamShape shape { 704, 576, fps, 512 };
        // One second of frames is one key frame plus fps-1 others, e.g. 1 key and 24 others at 25
        // fps; its bits over 1000 must fall within 2% of the 512 kbps asked.
        const double group
            = framePayload(shape, true, fps) + double(fps - 1) * framePayload(shape, false, fps);
        EXPECT_NEAR(group * 8 / 1000.0, 512.0, 512.0 * 0.02) << fps;
        if (fps > 1) {
            // A key frame is four times another frame; at 1 fps the group is the key frame alone,
            // so the ratio is not checked.
            EXPECT_EQ(framePayload(shape, true, fps) / framePayload(shape, false, fps), 4u);
        }
    }
    StreamShape tiny { 176, 144, 25, 1 };
    // Even at 1 kbps a frame carries at least 16 bytes.
    EXPECT_GE(framePayload(tiny, false, 25), 16u);
}

TEST(StreamShapes, Refusals)
{
    const Device d = recorder(2);
    // Each case: the request, the user, previews already open, the most allowed, the no-authority
    // switch, and the expected state (0 for accepted). Channel 2 of two and streams 3 and 5 fail;
    // an unknown user, a user without preview and the switch are all refused; 2 open of 2 hits the
    // limit, while 500 open with a most of 0 is accepted.
    const struct {
        vlwire::StreamOpen request;
        const char* user;
        int open;
        int max;
        bool noAuthority;
        std::uint32_t state;
    } cases[] = {
        { ask(0, VLNET_STREAM_MAIN), "admin", 0, 64, false, 0 },
        { ask(1, VLNET_STREAM_FOURTH), "admin", 0, 64, false, 0 },
        { ask(2, VLNET_STREAM_MAIN), "admin", 0, 64, false, VLNET_STREAM_OPEN_FAILED },
        { ask(0, 3), "admin", 0, 64, false, VLNET_STREAM_OPEN_FAILED },
        { ask(0, 5), "admin", 0, 64, false, VLNET_STREAM_OPEN_FAILED },
        { ask(0, VLNET_STREAM_SUB), "viewer", 0, 64, false, VLNET_STREAM_NO_AUTHORITY },
        { ask(0, VLNET_STREAM_SUB), "nobody", 0, 64, false, VLNET_STREAM_NO_AUTHORITY },
        { ask(0, VLNET_STREAM_SUB), "admin", 0, 64, true, VLNET_STREAM_NO_AUTHORITY },
        { ask(0, VLNET_STREAM_SUB), "admin", 2, 2, false, VLNET_STREAM_MAX_PREVIEWS },
        { ask(0, VLNET_STREAM_SUB), "admin", 500, 0, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(streamRefusal(d, c.user, c.request, c.open, c.max, c.noAuthority), c.state)
            << c.request.channel << "/" << int(c.request.stream) << " " << c.user;
    // The request's own reading.
    const auto bytes = vlwire::encodeStreamOpen(ask(7, 6));
    const auto back = vlwire::decodeStreamOpen(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channel, 7u);
    EXPECT_EQ(back->stream, 6);
    std::vector<std::uint8_t> odd = bytes;
    // A nonzero byte at offset 6 makes the request unreadable, and a 7-byte payload is refused
    // too.
    odd[6] = 1;
    EXPECT_FALSE(vlwire::decodeStreamOpen(odd.data(), odd.size()));
    EXPECT_FALSE(vlwire::decodeStreamOpen(bytes.data(), 7));
}

} // namespace stream_shapes_test
