// The devices' playback thumbnails without a network (media/thumbnails.h):
// the wire form of the request and of a picture, the refusals, which
// record an asked record names, the picture and its stamp, and the
// deleted thumbnails.
#include "image_file.h"
#include "media/record_play.h"
#include "media/thumbnails.h"
#include "picture.h"
#include "recorded_device.h"
#include "session/thumbnail_deletes.h"
#include "vlnet.h"

#include <gtest/gtest.h>

using namespace devsim;

namespace
{

// A record as a day search reports it.
vlwire::DayRecord asked(const Recording& r)
{
    vlwire::DayRecord d;
    d.begin = playTime(r.begin);
    d.end = playTime(r.end);
    d.recordType = r.recordType;
    // The byte count is cut to the 32-bit file size field.
    d.fileSize = std::uint32_t(r.bytes);
    d.recordId = r.recordId;
    // The type words carry the channel in [1], the stream in [2] and the record id in [3], as the
    // checks below change them.
    std::copy(std::begin(r.typeWords), std::end(r.typeWords), d.typeWords);
    return d;
}

} // namespace

TEST(ThumbnailRequests, TheWireFormsReadBack)
{
    vlwire::ThumbnailOpen open;
    open.fetch = 7;
    open.pictureType = 6;
    vlwire::DayRecord r;
    r.begin.year = 2024;
    r.begin.hour = 10;
    r.recordType = 2;
    r.typeWords[1] = 3;
    r.typeText = "motion";
    open.records = { r, r };
    const auto wire = vlwire::encodeThumbnailOpen(open);
    // A 12-byte head followed by 76 bytes per record.
    ASSERT_EQ(wire.size(), 12u + 2 * 76);
    const auto back = vlwire::decodeThumbnailOpen(wire.data(), wire.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fetch, 7u);
    EXPECT_EQ(back->pictureType, 6u);
    ASSERT_EQ(back->records.size(), 2u);
    EXPECT_EQ(back->records[1].begin.hour, 10);
    EXPECT_EQ(back->records[1].typeWords[1], 3u);
    EXPECT_EQ(back->records[1].typeText, "motion");

    // Refused: a short payload, a count of 0 or one that disagrees, fetch
    // number 0, a record whose size word is not 76.
    auto bad = [&](auto change) {
        // Each check alters a copy of the good payload, so every refusal comes from one change
        // alone.
        auto w = wire;
        change(w);
        return !vlwire::decodeThumbnailOpen(w.data(), w.size());
    };
    // 11 bytes, less than the 12-byte head.
    EXPECT_TRUE(bad([](auto& w) { w.resize(11); }));
    EXPECT_TRUE(bad([](auto& w) { w.pop_back(); }));
    // The count word at offset 8 says 3 for two records.
    EXPECT_TRUE(bad([](auto& w) { vlwire::putU32(w.data() + 8, 3); }));
    EXPECT_TRUE(bad([](auto& w) { vlwire::putU32(w.data() + 8, 0); }));
    // The fetch number at offset 0 set to 0.
    EXPECT_TRUE(bad([](auto& w) { vlwire::putU32(w.data(), 0); }));
    // The size word of the second record, which starts at 12 + 76.
    EXPECT_TRUE(bad([](auto& w) { vlwire::putU32(w.data() + 12 + 76, 88); }));

    vlwire::ThumbnailPicture p;
    p.fetch = 7;
    p.position = 1;
    p.channel = 3;
    p.last = true;
    p.picture = { 1, 2, 3 };
    const auto pw = vlwire::encodeThumbnailPicture(p);
    const auto pb = vlwire::decodeThumbnailPicture(pw.data(), pw.size());
    ASSERT_TRUE(pb);
    EXPECT_EQ(pb->position, 1u);
    EXPECT_EQ(pb->channel, 3u);
    EXPECT_TRUE(pb->last);
    EXPECT_FALSE(pb->none);
    EXPECT_EQ(pb->picture, p.picture);
    EXPECT_FALSE(vlwire::decodeThumbnailPicture(pw.data(), pw.size() - 1)) << "the length word disagrees";
    // A 19-byte payload is refused too.
    EXPECT_FALSE(vlwire::decodeThumbnailPicture(pw.data(), 19));
}

TEST(ThumbnailRequests, RefusalsAndTheRecordsFound)
{
    const Device d = recordedDevice();
    vlwire::ThumbnailOpen open;
    open.fetch = 1;
    EXPECT_EQ(thumbnailRefusal(d, "admin", open), vlwire::kOk);
    open.pictureType = 6;
    // Type 6 is taken and 7 refused.
    EXPECT_EQ(thumbnailRefusal(d, "admin", open), vlwire::kOk);
    open.pictureType = 7;
    EXPECT_EQ(thumbnailRefusal(d, "admin", open), vlwire::kBadRequest);
    open.pictureType = 5;
    // An unknown user and a user whose playback right is off both get kNoRight.
    EXPECT_EQ(thumbnailRefusal(d, "nobody", open), vlwire::kNoRight);
    Device noPlayback = d;
    noPlayback.users.front().rights.playback = false;
    EXPECT_EQ(thumbnailRefusal(noPlayback, noPlayback.users.front().name, open), vlwire::kNoRight);

    // The motion events of the first day on the sub stream of channel 0.
    const auto list = catalogue(d.recordings, recordingShape(d, 0, VLNET_STREAM_SUB), 0, VLNET_STREAM_SUB,
        1714521600, 1714521600 + 86399, kRecordMotion, kRecordedNow);
    ASSERT_FALSE(list.empty());
    const vlwire::DayRecord named = asked(list.front());
    // A day record built from a catalogued recording finds that recording again.
    const auto found = thumbnailRecording(d, named, kRecordedNow);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->begin, list.front().begin);

    auto changed = [&](auto change) {
        vlwire::DayRecord r = named;
        change(r);
        return thumbnailRecording(d, r, kRecordedNow).has_value();
    };
    // Changing any part that names the record finds nothing: the begin time, the type, the record
    // id, channel 200, or the zero-channel stream.
    EXPECT_FALSE(changed([](auto& r) { r.begin.second = 59; }));
    EXPECT_FALSE(changed([](auto& r) { r.recordType = kRecordAlarm; }));
    EXPECT_FALSE(changed([](auto& r) { r.typeWords[3] += 1; }));
    EXPECT_FALSE(changed([](auto& r) { r.typeWords[1] = 200; })) << "a channel the device lacks";
    EXPECT_FALSE(changed([](auto& r) { r.typeWords[2] = VLNET_STREAM_ZERO_CHANNEL; }));

    vlwire::ThumbnailOpen many;
    many.fetch = 9;
    many.records.assign(20, named);
    // The note counts all 20 records but lists only 16.
    const Json::Value note = thumbnailOpenNote(many);
    EXPECT_EQ(note["count"].asUInt(), 20u);
    EXPECT_EQ(note["records"].size(), 16u);
    EXPECT_EQ(note["records"][0]["channel"].asUInt(), 0u);
}

TEST(ThumbnailRequests, APictureShowsItsChannelAndBeginInItsStamp)
{
    for (std::uint32_t type : { 5u, 6u }) {
        // Channel 3, the sub stream, a time in seconds, and picture type 5 (JPEG) or 6 (PNG).
        const auto bytes = thumbnailPicture(3, VLNET_STREAM_SUB, 1714557600, type);
        ASSERT_FALSE(bytes.empty());
        vlmedia::picture pic;
        ASSERT_TRUE(type == 5 ? vlmedia::decode_jpeg(bytes.data(), bytes.size(), &pic)
                              : vlmedia::decode_png(bytes.data(), bytes.size(), &pic));
        EXPECT_EQ(pic.width, kThumbnailWidth);
        EXPECT_EQ(pic.height, kThumbnailHeight);
        vlmedia::stamp s;
        ASSERT_TRUE(vlmedia::read_stamp(pic, &s));
        EXPECT_EQ(s.channel, 3);
        EXPECT_EQ(s.stream, VLNET_STREAM_SUB);
        // The stamp holds the time in microseconds: the seconds passed in times 1000000.
        EXPECT_EQ(s.timestamp_us, 1714557600ull * 1000000u);
    }
}

TEST(ThumbnailRequests, DeletedThumbnailsAreKeptPerDeviceUntilRestored)
{
    // Deleted day records are kept per device number.
    ThumbnailDeletes deletes;
    vlwire::DayRecord a;
    a.begin.hour = 10;
    a.typeWords[1] = 2;
    vlwire::DayRecord b = a;
    b.typeWords[3] = 9; // another record id
    // The same record twice counts once.
    deletes.remove(1, { a, a });
    EXPECT_TRUE(deletes.deleted(1, a));
    EXPECT_FALSE(deletes.deleted(1, b));
    EXPECT_FALSE(deletes.deleted(2, a)) << "another device";
    EXPECT_EQ(deletes.count(1), 1u);
    // restore brings back every deleted thumbnail of device 1.
    deletes.restore(1);
    EXPECT_FALSE(deletes.deleted(1, a));
    EXPECT_EQ(deletes.count(1), 0u);
}
