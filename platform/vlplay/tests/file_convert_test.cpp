// The conversion of a recording: the frames rewritten in order into a file
// marked as converted that the player opens, progress from 0 to 100, and
// no file at the target unless the conversion completed: refused starts,
// damage part-way, stops and destroys, a stop from inside the handler.
#include "frame.h"
#include "record_file.h"
#include "recordings.h"
#include "seen.h"
#include "support/lab.h"
#include "support/poll.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{

using namespace vlplay_tests;

// How long wait_for waits for one progress value before it gives up and returns false.
constexpr auto kPatient = std::chrono::seconds(30);

// Collects every progress value a conversion reports, in order; reports is guarded by lock because
// the handler and the test read and write it from different threads, and changed wakes wait_for
// after each new report.
struct Progress {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> reports;
    // Run after the report is stored, the lock released and waiters notified, so it can call back
    // into the player, as the stop test does, without holding lock.
    std::function<void(int32_t)> inside; // run inside the handler

    // The context is the Progress given to VLPlayConvertFileStart; each call appends the value,
    // wakes waiters, then runs inside if set, and always returns 0.
    static int32_t VLPLAY_CALL on_progress(int32_t progress, void* context)
    {
        auto* p = static_cast<Progress*>(context);
        {
            std::lock_guard<std::mutex> hold(p->lock);
            p->reports.push_back(progress);
        }
        // Notified after the lock_guard's scope ends, so a woken wait_for can take the lock at
        // once.
        p->changed.notify_all();
        if (p->inside)
            p->inside(progress);
        return 0;
    }
    // True as soon as the value is among the reports, false after kPatient; the predicate is
    // checked before waiting, so a value reported before the call is found without any further
    // report.
    bool wait_for(int32_t progress)
    {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate guards against spurious wakeups and against reports that arrive between
        // checks.
        return changed.wait_for(hold, kPatient,
            [&] { return std::find(reports.begin(), reports.end(), progress) != reports.end(); });
    }
    std::vector<int32_t> seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return reports;
    }
};

// A recording on channel 3 at 320x180 with audio and a key frame every 10 video frames; the 60
// frames SetUp writes give key frames at frames 0, 10, 20, 30, 40 and 50, six in all.
vlmedia::stream_params convert_source()
{
    vlmedia::stream_params s;
    s.channel = 3;
    s.width = 320;
    s.height = 180;
    s.gop = 10;
    s.audio = true;
    s.start_us = kStart;
    return s;
}

// Every frame of a file, in order, as the reader gives it.
std::vector<vlplay::record_frame> frames_of(const std::string& path)
{
    // Empty if the reader cannot open the file; otherwise the list ends at the first read that
    // fails, so a damaged tail simply shortens it.
    std::vector<vlplay::record_frame> out;
    const auto reader = vlplay::record_file_reader::open(path);
    if (!reader)
        return out;
    // Frames start right after the header; each read reports the next frame's offset in next.
    uint64_t at = vlplay::kRecordHeaderSize;
    uint64_t next = 0;
    vlplay::record_frame f;
    while (reader->read(at, &f, &next)) {
        out.push_back(f);
        at = next;
    }
    return out;
}

// Frames match when count, type, time and payload all match, pair by pair in order; nothing else
// of a frame is compared.
bool same_frames(const std::vector<vlplay::record_frame>& a, const std::vector<vlplay::record_frame>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].time_us != b[i].time_us || a[i].payload != b[i].payload)
            return false;
    return true;
}

class FileConvert : public ::testing::Test
{
protected:
    // Every test starts with source.vlrf of 60 frames in the folder, which is why the expected
    // folder contents always include it.
    void SetUp() override
    {
        VLPlayTestReset();
        source = dir.file("source.vlrf");
        write_recording(source, convert_source(), 0, 60);
        handle = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
        ASSERT_GT(handle, 0);
    }
    void TearDown() override { VLPlayTestReset(); }

    // The Progress is passed as the context and on_progress as the handler, so reports for this
    // handle land in progress.
    int start(const std::string& from, const std::string& to)
    {
        return VLPlayConvertFileStart(handle, from.c_str(), to.c_str(), &progress, &Progress::on_progress);
    }
    // The names in the folder.
    std::set<std::string> files() const
    {
        // Only file names, one level deep; a directory such as folder counts as a name too.
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            out.insert(e.path().filename().string());
        return out;
    }
    bool wait_files(const std::set<std::string>& want) const
    {
        // Polled rather than checked once, because the conversion removes its files from its own
        // thread after the start returns.
        return vltest::pollUntil([&] { return files() == want; });
    }
    bool temp_present() const
    {
        // Any name containing .part counts as the unfinished target written under its own name.
        for (const std::string& name : files())
            if (name.find(".part") != std::string::npos)
                return true;
        return false;
    }

    vltest::TempDir dir;
    std::string source;
    int32_t handle = 0;
    Progress progress;
};

} // namespace

TEST_F(FileConvert, TheTargetHoldsTheSourcesFramesMarkedConvertedAndOpens)
{
    const std::string target = dir.file("target.vlrf");
    ASSERT_EQ(start(source, target), 0);
    // Waiting for 100 first makes the stop land after the conversion finished, which must keep the
    // target.
    ASSERT_TRUE(progress.wait_for(100));
    EXPECT_EQ(VLPlayConvertFileStop(handle), 0) << "a finished conversion keeps its target";
    const std::vector<int32_t> reports = progress.seen();
    // At least 0, one value between, and 100.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), 0);
    EXPECT_EQ(reports.back(), 100);
    // Sorted with no equal neighbours means strictly rising, so no percent is reported twice.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end())
        && std::adjacent_find(reports.begin(), reports.end()) == reports.end())
        << "each percent once, rising";

    vlplay::record_file_facts in;
    vlplay::record_file_facts out;
    ASSERT_EQ(vlplay::check_record_file(source.c_str(), nullptr, &in), vlplay::open_ok);
    ASSERT_EQ(vlplay::check_record_file(target.c_str(), nullptr, &out), vlplay::open_ok);
    EXPECT_FALSE(in.converted);
    EXPECT_TRUE(out.converted);
    // The 60-frame source is expected to hold 120 frames because audio frames are counted along
    // with video.
    EXPECT_EQ(out.frames, 120u) << "video and audio";
    EXPECT_EQ(out.key_frames, in.key_frames);
    EXPECT_EQ(out.begin_us, in.begin_us);
    EXPECT_EQ(out.end_us, in.end_us);
    EXPECT_TRUE(same_frames(frames_of(source), frames_of(target)));
    EXPECT_EQ(files(), (std::set<std::string> { "source.vlrf", "target.vlrf" }));

    // The player opens the converted file.
    const int32_t player = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
    EXPECT_EQ(VLPlayOpenPlayFile(player, target.c_str()), VLPLAY_OPEN_OK);
    // Six key frames, as in the source: 60 frames with one key frame every 10.
    EXPECT_EQ(VLPlayGetKeyFrameCount(player), 6);
    EXPECT_EQ(VLPlayDestroyPlayInstance(player), 1);

    // Onto itself: the source is replaced only by the finished file.
    Progress again;
    // Source and target are the same path; the check below expects the frames and the converted
    // mark to survive, with no extra file left beside it.
    ASSERT_EQ(
        VLPlayConvertFileStart(handle, target.c_str(), target.c_str(), &again, &Progress::on_progress), 0);
    ASSERT_TRUE(again.wait_for(100));
    EXPECT_EQ(VLPlayConvertFileStop(handle), 0);
    // Compared with the first source, since the target's frames must still be exactly those
    // frames.
    EXPECT_TRUE(same_frames(frames_of(source), frames_of(target)));
    EXPECT_EQ(vlplay::check_record_file(target.c_str(), nullptr, &out), vlplay::open_ok);
    EXPECT_TRUE(out.converted);
    EXPECT_EQ(files(), (std::set<std::string> { "source.vlrf", "target.vlrf" }));
}

TEST_F(FileConvert, AStartThatCannotConvertIsRefusedAndLeavesNothing)
{
    // Protected by the password pw, so the start reports that a password is needed.
    write_recording(dir.file("locked.vlrf"), convert_source(), 0, 10, "pw");
    write_all(dir.file("text.vlrf"), std::vector<uint8_t>(100, 'x'));
    // Begins with an ftyp box, which the start reports as a standard MP4 rather than a recording.
    write_all(dir.file("movie.mp4"), { 0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0 });
    std::filesystem::create_directory(dir.file("folder"));
    const std::set<std::string> before = files();
    const std::string target = dir.file("target.vlrf");
    struct Row {
        std::string from;
        std::string to;
        int result;
    };
    // Sources that fail the open check are refused with that check's code; empty paths, a target
    // in a folder that does not exist or a target that is a directory are refused with -1.
    const std::vector<Row> rows {
        { dir.file("missing.vlrf"), target, VLPLAY_OPEN_MISSING },
        { dir.file("locked.vlrf"), target, VLPLAY_OPEN_NEED_PASSWORD },
        { dir.file("folder"), target, VLPLAY_OPEN_UNREADABLE },
        { dir.file("text.vlrf"), target, VLPLAY_OPEN_UNDECODABLE },
        { dir.file("movie.mp4"), target, VLPLAY_OPEN_STANDARD_MP4 },
        { "", target, -1 },
        { source, "", -1 },
        { source, dir.file("no/such/folder.vlrf"), -1 },
        { source, dir.file("folder"), -1 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(start(row.from, row.to), row.result) << row.from << " -> " << row.to;
    // Null paths and an unknown handle are refused.
    EXPECT_EQ(VLPlayConvertFileStart(handle, nullptr, target.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(VLPlayConvertFileStart(handle, source.c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLPlayConvertFileStart(handle + 1000, source.c_str(), target.c_str(), nullptr, nullptr), -1);
    const int32_t live = VLPlayCreatePlayInstance(VLPLAY_KIND_LIVE);
    // A live player cannot convert even a valid file.
    EXPECT_EQ(VLPlayConvertFileStart(live, source.c_str(), target.c_str(), nullptr, nullptr), -1);
    // A refused start reports no progress and writes nothing, so the folder is unchanged.
    EXPECT_TRUE(progress.seen().empty());
    EXPECT_EQ(files(), before);

    // One conversion at a time on a player, until it is stopped.
    VLPlayTestHoldConversions(1);
    ASSERT_EQ(start(source, target), 0);
    // A second start while one runs is refused, whatever the target.
    EXPECT_EQ(start(source, dir.file("other.vlrf")), -1);
    EXPECT_EQ(VLPlayConvertFileStop(handle), 0);
    // Stopping when nothing runs still succeeds; only an unknown handle fails.
    EXPECT_EQ(VLPlayConvertFileStop(handle), 0) << "none runs";
    EXPECT_EQ(VLPlayConvertFileStop(handle + 1000), -1);
    // The stopped conversion left no target and no .part file behind.
    EXPECT_EQ(files(), before);
}

TEST_F(FileConvert, DamagePartWayEndsTheReportsAndLeavesNoFile)
{
    // Frames of the source that each break one rule, past the header (which
    // the start checks): the conversion finds them as it reads.
    const std::vector<uint8_t> good = read_all(source);
    // Encodes the same frames the source holds: video header 0 is the key frame, header 1 a
    // predicted one.
    const vlmedia::frame_generator gen(convert_source());
    const std::vector<uint8_t> key = vlmedia::encode_frame(gen.video_header(0));
    const std::vector<uint8_t> predicted = vlmedia::encode_frame(gen.video_header(1));
    // Ten seconds after the start, later than any frame of the source (60 frames at 40 ms each end
    // at 2.36 s), so an appended frame at late breaks only the rule its row names.
    const uint64_t late = kStart + 10000000;
    auto appended = [&](const std::vector<uint8_t>& frame) {
        std::vector<uint8_t> b = good;
        b.insert(b.end(), frame.begin(), frame.end());
        return b;
    };
    std::vector<uint8_t> flipped = good;
    // Flipping one bit in the middle of the file damages a frame but leaves the header, which the
    // start checks, intact.
    flipped[good.size() / 2] ^= 0x40; // a frame's checksum no longer matches
    std::vector<uint8_t> garbage(64, 'g');
    // A header followed by a single predicted frame, so a picture comes before any key frame.
    std::vector<uint8_t> first_predicted = vlplay::record_header("");
    const auto p
        = vlplay::record_frame_bytes(vlplay::frame_type::video, kStart, predicted.data(), predicted.size());
    first_predicted.insert(first_predicted.end(), p.begin(), p.end());
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Row> rows {
        { "a checksum", flipped },
        { "cut short", std::vector<uint8_t>(good.begin(), good.end() - 7) },
        { "a payload that is no frame",
            appended(
                vlplay::record_frame_bytes(vlplay::frame_type::key, late, garbage.data(), garbage.size())) },
        { "a key frame stored as a picture",
            appended(vlplay::record_frame_bytes(vlplay::frame_type::video, late, key.data(), key.size())) },
        { "a time that goes back",
            appended(vlplay::record_frame_bytes(vlplay::frame_type::key, kStart, key.data(), key.size())) },
        { "a picture before any key frame", first_predicted },
        { "no frame at all", vlplay::record_header("") },
    };
    // Each row gets a fresh file, reports and player, so nothing of one row carries into the next.
    for (const Row& row : rows) {
        write_all(dir.file("damaged.vlrf"), row.bytes);
        Progress reports;
        const int32_t h = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
        // The start is accepted because the header is sound; the damage is found only while
        // reading.
        ASSERT_EQ(VLPlayConvertFileStart(h, dir.file("damaged.vlrf").c_str(), dir.file("target.vlrf").c_str(),
                      &reports, &Progress::on_progress),
            0)
            << row.what;
        // The conversion removes what it wrote by itself.
        EXPECT_TRUE(wait_files({ "damaged.vlrf", "source.vlrf" })) << row.what;
        // Destroyed only after the folder is back to the two files, so the cleanup seen is the
        // conversion's own, not the destroy's.
        EXPECT_EQ(VLPlayDestroyPlayInstance(h), 1);
        const std::vector<int32_t> seen = reports.seen();
        EXPECT_FALSE(seen.empty()) << row.what;
        // A failed conversion never reaches 100.
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), 100) == seen.end()) << row.what;
    }
}

TEST_F(FileConvert, AStopOrDestroyPartWayRemovesTheUnfinishedTarget)
{
    const std::string target = dir.file("target.vlrf");
    // The same checks for a stop and for a destroy of the player.
    for (const bool destroy : { false, true }) {
        Progress reports;
        const int32_t h = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
        // Holds the conversion after its first report, so it is part-way when stopped.
        VLPlayTestHoldConversions(1);
        ASSERT_EQ(
            VLPlayConvertFileStart(h, source.c_str(), target.c_str(), &reports, &Progress::on_progress), 0);
        // Report 0 arriving proves the conversion started and has been held.
        ASSERT_TRUE(reports.wait_for(0));
        EXPECT_TRUE(temp_present()) << "written under a name of its own";
        EXPECT_FALSE(std::filesystem::exists(target));
        // Destroy returns 1 on success and stop 0, so subtracting 1 lets both be compared with 0.
        const int stopped = destroy ? VLPlayDestroyPlayInstance(h) - 1 : VLPlayConvertFileStop(h);
        EXPECT_EQ(stopped, 0) << destroy;
        // When the stop returns, nothing of the target is left and no
        // report comes any more, the hold taken off or not.
        EXPECT_EQ(files(), std::set<std::string> { "source.vlrf" }) << destroy;
        // The hold is lifted after the stop, so a report that still came would show up below.
        VLPlayTestHoldConversions(0);
        EXPECT_EQ(reports.seen(), std::vector<int32_t> { 0 }) << destroy;
        // Releases the handle in the stop case; in the destroy case it is already gone and the
        // result is ignored.
        VLPlayDestroyPlayInstance(h);
    }

    // A stop from inside the handler does not wait for itself; the
    // conversion ends once the handler returns.
    progress.inside = [this](int32_t p) {
        // Runs on the conversion's side at report 0; the stop must return there rather than wait
        // for the handler it is called from.
        if (p == 0) {
            EXPECT_EQ(VLPlayConvertFileStop(handle), 0);
        }
    };
    ASSERT_EQ(start(source, target), 0);
    // The unfinished target is removed once the handler returns.
    EXPECT_TRUE(wait_files({ "source.vlrf" }));
    EXPECT_EQ(progress.seen(), std::vector<int32_t> { 0 });
}
