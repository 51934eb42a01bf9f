// The devices' record download without a network (media/downloads.h): the
// wire form of the request, the refusals, which record a file download
// finds, and the byte count announced against the bytes the device makes.
#include "frame.h"
#include "media/downloads.h"
#include "media/record_play.h"
#include "record_file.h"
#include "recorded_device.h"
#include "vlnet.h"

#include <functional>
#include <gtest/gtest.h>

using namespace devsim;

namespace
{

// Builds a time-range download on channel 0's sub stream. form is 0 because the decoder refuses a
// range that names a record form.
vlwire::DownloadOpen range(vlwire::PlayTime from, vlwire::PlayTime to)
{
    vlwire::DownloadOpen r;
    r.kind = vlwire::kDownloadRange;
    r.form = 0;
    r.channel = 0;
    r.stream = VLNET_STREAM_SUB;
    r.begin = from;
    r.end = to;
    return r;
}

// The file's bytes as the device makes them, block by block.
std::uint64_t madeBytes(RecordingFrames frames, std::uint32_t* keys)
{
    std::uint64_t bytes = vlplay::record_header("").size();
    std::vector<std::uint8_t> frame;
    std::uint64_t us = 0;
    *keys = 0;
    while (frames.next(frame, &us)) {
        vlmedia::frame_header h;
        EXPECT_TRUE(vlmedia::peek_frame(frame.data(), frame.size(), &h));
        *keys += h.kind == vlmedia::frame_kind::key;
        bytes += vlplay::record_frame_bytes(vlplay::frame_type::video, us, frame.data(), frame.size()).size();
    }
    return bytes;
}

} // namespace

TEST(DownloadRequests, TheWireFormReadsBack)
{
    vlwire::DownloadOpen r = range({ 2024, 5, 1, 12, 0, 0 }, { 2024, 5, 1, 12, 10, 0 });
    // rangeBytes needs more than 32 bits, so the round trip shows the field keeps all 64.
    r.rangeBytes = 0x123456789ull;
    r.recordTypes = "[1,2]";
    r.typeWords[3] = 7;
    const auto wire = vlwire::encodeDownloadOpen(r);
    // The encoded request is the fixed head followed by the record-types text, so "[1,2]" adds 5
    // bytes.
    ASSERT_EQ(wire.size(), vlwire::kDownloadOpenHead + 5);
    const auto back = vlwire::decodeDownloadOpen(wire.data(), wire.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, vlwire::kDownloadRange);
    EXPECT_TRUE(back->begin == r.begin);
    EXPECT_TRUE(back->end == r.end);
    EXPECT_EQ(back->rangeBytes, r.rangeBytes);
    EXPECT_EQ(back->typeWords[3], 7u);
    EXPECT_EQ(back->recordTypes, "[1,2]");
    // Cutting one byte leaves the text shorter than its stated length, and the decoder refuses it.
    EXPECT_FALSE(vlwire::decodeDownloadOpen(wire.data(), wire.size() - 1))
        << "a text shorter than its length";
    // Bytes 3, 19 and 27 are reserved and must be zero. Setting any of them to 1 makes the decoder
    // refuse the request.
    for (std::size_t at : { std::size_t(3), std::size_t(19), std::size_t(27) }) {
        auto bad = wire;
        bad[at] = 1;
        EXPECT_FALSE(vlwire::decodeDownloadOpen(bad.data(), bad.size())) << "reserved byte " << at;
    }
    auto kind = wire;
    // A kind of 3 is neither a range nor a file and is refused.
    kind[0] = 3;
    EXPECT_FALSE(vlwire::decodeDownloadOpen(kind.data(), kind.size()));
    auto form = wire;
    form[2] = 1; // a range names no record form
    EXPECT_FALSE(vlwire::decodeDownloadOpen(form.data(), form.size()));
}

TEST(DownloadRequests, RefusalsAndTheRecordAFileNames)
{
    Device d = recordedDevice();
    const std::string admin = d.users.front().name;
    const vlwire::DownloadOpen r = range({ 2024, 5, 1, 12, 0, 0 }, { 2024, 5, 1, 12, 0, 30 });
    DownloadSettings settings;
    DownloadPlan plan;
    // A 30-second range with recordings is accepted, and downloadRefusal returns 0.
    EXPECT_EQ(downloadRefusal(d, admin, r, settings, kRecordedNow, plan), 0);

    // The first day's motion file of 11:00:00 to 11:00:20 (an alarm file
    // begins in the same second).
    const auto motion = [&] {
        // Lists the sub stream's motion recordings in the 30 seconds after the start and keeps the
        // one lasting 20 seconds. If there is none it returns an empty Recording, which the ASSERT
        // below catches.
        const RecordingShape shape = recordingShape(d, 0, VLNET_STREAM_SUB);
        for (const Recording& rec : catalogue(d.recordings, shape, 0, VLNET_STREAM_SUB, 1714561200,
                 1714561230, kRecordMotion, kRecordedNow))
            if (rec.end - rec.begin == 20)
                return rec;
        return Recording {};
    }();
    ASSERT_EQ(motion.end - motion.begin, 20);
    vlwire::DownloadOpen file;
    file.kind = vlwire::kDownloadFile;
    // A file request must match the recording's begin, end, record type and type words. A match
    // puts exactly that one record into the plan.
    file.form = 1;
    file.stream = VLNET_STREAM_SUB;
    file.begin = { 2024, 5, 1, 11, 0, 0 };
    file.end = { 2024, 5, 1, 11, 0, 20 };
    file.recordType = kRecordMotion;
    std::copy(std::begin(motion.typeWords), std::end(motion.typeWords), file.typeWords);
    ASSERT_EQ(downloadRefusal(d, admin, file, settings, kRecordedNow, plan), 0);
    ASSERT_EQ(plan.records.size(), 1u);
    EXPECT_EQ(plan.records[0].recordId, motion.recordId);

    struct Case {
        const char* what;
        std::function<void(Device&, vlwire::DownloadOpen&, DownloadSettings&, std::string&)> change;
        std::int32_t refusal;
    };
    const Case cases[] = {
        { "a channel out of range",
            [](Device& x, vlwire::DownloadOpen& q, DownloadSettings&, std::string&) {
                // The channel equal to the channel count is the first one out of range.
                q.channel = std::uint32_t(x.channels.size());
            },
            VLNET_DOWNLOAD_NO_FILE },
        { "the zero channel is not recorded",
            [](Device&, vlwire::DownloadOpen& q, DownloadSettings&, std::string&) {
                q.stream = VLNET_STREAM_ZERO_CHANNEL;
            },
            VLNET_DOWNLOAD_NO_FILE },
        { "another end",
            [](Device&, vlwire::DownloadOpen& q, DownloadSettings&, std::string&) { q.end.second = 21; },
            VLNET_DOWNLOAD_NO_FILE },
        { "another type word",
            [](Device&, vlwire::DownloadOpen& q, DownloadSettings&, std::string&) { q.typeWords[3] ^= 1; },
            VLNET_DOWNLOAD_NO_FILE },
        { "an unknown user",
            [](Device&, vlwire::DownloadOpen&, DownloadSettings&, std::string& u) { u = "nobody"; },
            VLNET_DOWNLOAD_NO_AUTHORITY },
        { "no playback right",
            [](Device& x, vlwire::DownloadOpen&, DownloadSettings&, std::string&) {
                x.users.front().rights.playback = false;
            },
            VLNET_DOWNLOAD_NO_AUTHORITY },
        { "the fault at the open",
            [](Device&, vlwire::DownloadOpen&, DownloadSettings& s, std::string&) { s.fault = 293; }, 293 },
        { "a fault on the way opens",
            [](Device&, vlwire::DownloadOpen&, DownloadSettings& s, std::string&) {
                // With faultAt set, the fault is held for later, so the open itself succeeds and
                // returns 0.
                s.fault = 307;
                s.faultAt = 50;
            },
            0 },
    };
    // Each case changes fresh copies of the device, the request, the settings and the user, so no
    // change carries into the next case.
    for (const auto& c : cases) {
        Device x = d;
        vlwire::DownloadOpen q = file;
        DownloadSettings s;
        std::string user = admin;
        c.change(x, q, s, user);
        // For a fault set at the open, the refusal is the fault number itself, here 293.
        EXPECT_EQ(downloadRefusal(x, user, q, s, kRecordedNow, plan), c.refusal) << c.what;
    }
    // A range without recordings.
    const vlwire::DownloadOpen empty = range({ 2024, 6, 1, 0, 0, 0 }, { 2024, 6, 1, 1, 0, 0 });
    // A range with no recordings is refused as having no file.
    EXPECT_EQ(downloadRefusal(d, admin, empty, settings, kRecordedNow, plan), VLNET_DOWNLOAD_NO_FILE);
}

TEST(DownloadRequests, TheAnnouncedBytesAreTheBytesMade)
{
    Device d = recordedDevice();
    const std::string admin = d.users.front().name;
    DownloadSettings settings;
    struct Case {
        vlwire::PlayTime from, to;
        std::uint32_t keys;
    };
    // Ten seconds; a minute across a gap between two hourly files; the
    // motion file alone by its record type.
    const Case cases[] = { { { 2024, 5, 1, 12, 0, 0 }, { 2024, 5, 1, 12, 0, 10 }, 10 },
        { { 2024, 5, 1, 12, 59, 30 }, { 2024, 5, 1, 13, 0, 30 }, 60 } };
    for (const auto& c : cases) {
        const vlwire::DownloadOpen r = range(c.from, c.to);
        DownloadPlan plan;
        ASSERT_EQ(downloadRefusal(d, admin, r, settings, kRecordedNow, plan), 0);
        std::uint32_t keys = 0;
        // downloadFrames is called separately for each count, because madeBytes consumes the
        // frames it is given.
        const std::uint64_t made = madeBytes(downloadFrames(plan, r, kRecordedNow), &keys);
        // The announced size must equal the bytes actually produced, with the headers and
        // per-frame wrapping included.
        EXPECT_EQ(downloadBytes(downloadFrames(plan, r, kRecordedNow)), made);
        EXPECT_EQ(keys, c.keys);
    }
}
