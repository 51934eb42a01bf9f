// What a device reads of a two-way talk, without a network: the refusals
// of TALK_OPEN, the talk's pace from the request text, and the check of
// the audio a client sends (frames followed by sequence, other blocks
// counted with a running checksum).
#include "common/json.h"
#include "frame.h"
#include "media/talk_audio.h"

#include <gtest/gtest.h>

using namespace devsim;

namespace
{

// An encoded audio frame with the given sequence and a 320-byte payload, as a client sends it.
std::vector<std::uint8_t> audio(std::uint32_t sequence)
{
    vlmedia::frame_header h;
    h.kind = vlmedia::frame_kind::audio;
    h.sequence = sequence;
    h.payload_length = 320;
    return vlmedia::encode_frame(h);
}

} // namespace

TEST(TalkAudio, RefusalsAndPace)
{
    Device d;
    d.channels.resize(4);
    vlwire::TalkOpen r;
    r.channel = 3;
    // Channel 3 is the last of four; the third argument true refuses with kUnsupported, and
    // channel 4 is past the end.
    EXPECT_EQ(talkRefusal(d, r, false), vlwire::kOk);
    EXPECT_EQ(talkRefusal(d, r, true), vlwire::kUnsupported);
    r.channel = 4;
    EXPECT_EQ(talkRefusal(d, r, false), vlwire::kBadRequest);

    const struct {
        const char* request;
        int rate;
    } rates[] = { { R"({"sample rate": 16000})", 16000 }, { R"({"sample rate": 0})", 8000 }, { "{}", 8000 },
        { "", 8000 }, { R"({"sample rate": "fast"})", 8000 }, { R"({"sample rate": 4000})", 8000 },
        { R"({"sample rate": 96000})", 8000 }, { R"({"sample rate": 48000, /* lenient */})", 48000 } };
    for (const auto& c : rates)
        EXPECT_EQ(talkSampleRate(c.request), c.rate) << c.request;
    // The interval halves when the rate doubles; rate 0 gets the 20000 µs of 8000.
    EXPECT_EQ(vlmedia::talk_frame_interval_us(8000), 20000u);
    EXPECT_EQ(vlmedia::talk_frame_interval_us(0), 20000u);
    EXPECT_EQ(vlmedia::talk_frame_interval_us(16000), 10000u);

    r.flags[1] = 1;
    r.request = "{}";
    // The note keeps channel 4, the flags with flag 1 set, and the request text as they were set.
    EXPECT_EQ(vljson::write_compact(talkOpenNote(r)), R"({"channel":4,"flags":[0,1,0,0],"request":"{}"})");
    const auto wire = vlwire::encodeTalkOpen(r);
    const auto back = vlwire::decodeTalkOpen(wire.data(), wire.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->request, "{}");
    EXPECT_EQ(back->flags[1], 1);
    // One byte less makes the text length in the payload disagree with what is left.
    EXPECT_FALSE(vlwire::decodeTalkOpen(wire.data(), wire.size() - 1)) << "a text length that disagrees";
}

TEST(TalkAudio, FramesAreFollowedByTheirSequenceAndOtherBlocksByAChecksum)
{
    TalkAudioCheck check;
    // Sequences 0, 1, 2, 4, 5: the jump from 2 to 4 is one out-of-order frame, and the other four
    // count as in order.
    for (std::uint32_t s : { 0u, 1u, 2u, 4u, 5u }) {
        const auto f = audio(s);
        check.add(f.data(), f.size());
    }
    auto broken = audio(6);
    // Flipping the last byte spoils frame 6, which is counted as bad and not among the five
    // frames.
    broken.back() ^= 1;
    check.add(broken.data(), broken.size());
    const std::string a = "caller block one", b = "two";
    // Blocks that are no frames are counted raw, and the checksum runs across them, so it equals
    // crc32 of both texts joined.
    check.add(reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
    check.add(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    const Json::Value j = check.json();
    EXPECT_EQ(j["frames"].asUInt64(), 5u);
    EXPECT_EQ(j["in_order"].asUInt64(), 4u);
    EXPECT_EQ(j["out_of_order"].asUInt64(), 1u) << "the gap from 2 to 4";
    EXPECT_EQ(j["bad"].asUInt64(), 1u);
    EXPECT_EQ(j["raw_blocks"].asUInt64(), 2u);
    EXPECT_EQ(j["raw_bytes"].asUInt64(), a.size() + b.size());
    const std::string both = a + b;
    EXPECT_EQ(j["raw_crc"].asUInt(), vlmedia::crc32(0, both.data(), both.size()));
}
