// The user list (505) and the system settings (524) through the central
// query and write, without a network: a list written with or without its
// header, and the bytes of the settings that the clock does not own kept
// from one write to the next read.
#include "row_device.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

namespace users_time_rows_test
{

using namespace devsim;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// A RowDevice holding one IPC device with a single channel and two users, admin() first and
// "second" after it. Record 1 of the user list is the one the tests rewrite, and record 0 is the
// one that must come back unchanged.
struct Camera : RowDevice {
    Camera()
    {
        Device d;
        d.kind = Kind::Ipc;
        d.channels.resize(1);
        User second;
        second.name = "second";
        second.password = "Second_123";
        d.users = { admin(), second };
        add(d);
    }
    // Queries the time settings through the central query; `defaults` asks for the factory copy
    // instead of the device's own. The first record is copied over a zeroed struct only when
    // exactly one record comes back, so any other count reads as all-zero fields.
    VLNET_TIME_PARAM time(bool defaults = false)
    {
        Bytes header;
        std::vector<Bytes> records;
        VLNET_TIME_PARAM t;
        std::memset(&t, 0, sizeof t);
        EXPECT_EQ(query(VLNET_PARAM_TIME, header, records, defaults), vlwire::kOk);
        if (records.size() == 1)
            std::memcpy(&t, records[0].data(), sizeof t);
        return t;
    }
};

// Zero-fills the array, then copies at most N bytes of `text`. Shorter text stays NUL-terminated;
// text of N bytes or more fills the array with no NUL, so char[4] given "abcdef" holds "abcd".
template <std::size_t N> void put(char (&s)[N], const std::string& text)
{
    std::memset(s, 0, N);
    std::memcpy(s, text.data(), std::min(N, text.size()));
}

} // namespace

TEST(UserRows, AListIsTakenWithOrWithoutItsHeaderAndNeverNoted)
{
    Camera cam;
    // Both passes run on one camera, so the second pass starts from the password the first one
    // wrote.
    for (const bool withHeader : { true, false }) {
        SCOPED_TRACE(withHeader);
        Bytes header;
        std::vector<Bytes> records;
        ASSERT_EQ(cam.query(VLNET_PARAM_USERS, header, records), vlwire::kOk);
        ASSERT_EQ(records.size(), 2u);
        VLNET_USER_RECORD r;
        // Record 1 is the user "second": it is decoded, given a new password and re-encoded with
        // recordBytes, while record 0 goes back exactly as queried.
        std::memcpy(&r, records[1].data(), sizeof r);
        EXPECT_EQ(r.have_switch, 0);
        const std::string password = withHeader ? "Header_pw_1" : "Plain_pw_22";
        put(r.c32_password, password);
        records[1] = recordBytes(r);
        // Without the header an empty Bytes is passed, so the write must accept the records alone.
        ASSERT_EQ(cam.write(VLNET_PARAM_USERS, records, withHeader ? header : Bytes()), vlwire::kOk)
            << cam.note.toStyledString();
        EXPECT_EQ(cam.device().users[1].password, password);
        EXPECT_EQ(cam.device().users[0].password, "Admin_123");
        const std::string noted = cam.note.toStyledString();
        // The password text must appear nowhere in the note, and the note carries no hex of the
        // records or the header that could hold it.
        EXPECT_EQ(noted.find(password), std::string::npos) << noted;
        EXPECT_FALSE(cam.note.isMember("hex"));
        EXPECT_FALSE(cam.note.isMember("header_hex"));
    }
}

TEST(TimeRows, TheBytesTheClockDoesNotOwnAreKeptAndTheBlockSizesStamped)
{
    Camera cam;
    VLNET_TIME_PARAM t = cam.time();
    EXPECT_EQ(t.size, 292);
    EXPECT_EQ(t.clock_size, 44);
    EXPECT_EQ(t.ntp_size, 20);
    EXPECT_EQ(t.ntp_server[0], 0) << "nothing written yet";

    // The block sizes are zeroed before the write, yet the read below shows 44 and 20 again, so
    // the device stamps them on each read instead of keeping what a write sends.
    t.clock_size = 0;
    t.ntp_size = 0;
    t.dst = 1;
    t.dst_start_date[0] = 24;
    t.dst_end_hour[2] = 3;
    t.ntp_server_choice = 2;
    t.ntp_period = 3600;
    t.language = 7;
    t.video_format = 1;
    t.auto_logout = 5;
    t.show_wizard = 1;
    t.vga_resolution = 4;
    t.site_number = 77;
    std::memset(t.ntp_server, 'n', sizeof t.ntp_server); // fills it, no NUL
    put(t.service_url, "https://svc.example");
    t.time_zone = 20;
    t.time_mode = 1;
    t.use_ntp = 1;
    t.ie_change_time = 0;
    ASSERT_EQ(cam.write(VLNET_PARAM_TIME, { recordBytes(t) }), vlwire::kOk) << cam.note.toStyledString();

    const VLNET_TIME_PARAM back = cam.time();
    EXPECT_EQ(back.clock_size, 44);
    EXPECT_EQ(back.ntp_size, 20);
    EXPECT_EQ(back.dst, 1);
    EXPECT_EQ(back.dst_start_date[0], 24);
    EXPECT_EQ(back.dst_end_hour[2], 3);
    EXPECT_EQ(back.ntp_server_choice, 2);
    EXPECT_EQ(back.ntp_period, 3600u);
    EXPECT_EQ(back.language, 7);
    EXPECT_EQ(back.video_format, 1);
    EXPECT_EQ(back.auto_logout, 5);
    EXPECT_EQ(back.vga_resolution, 4);
    EXPECT_EQ(back.site_number, 77u);
    // Compared as all 64 bytes with an explicit length, since the field holds no NUL to stop at.
    EXPECT_EQ(std::string(back.ntp_server, sizeof back.ntp_server), std::string(64, 'n'));
    EXPECT_STREQ(back.service_url, "https://svc.example");
    // The clock's fields are the clock's.
    EXPECT_EQ(back.time_zone, 20);
    EXPECT_EQ(back.time_mode, 1);
    EXPECT_EQ(back.use_ntp, 1);
    EXPECT_EQ(cam.device().time.zone, 20);
    EXPECT_EQ(cam.device().time.timeMode, 1);

    // A clock change keeps the rest, and the flag is the write's alone.
    VLNET_TIME_PARAM set = back;
    set.year = 30;
    set.month = 6;
    set.day = 1;
    set.ie_change_time = 1;
    ASSERT_EQ(cam.write(VLNET_PARAM_TIME, { recordBytes(set) }), vlwire::kOk) << cam.note.toStyledString();
    const VLNET_TIME_PARAM after = cam.time();
    EXPECT_EQ(after.year, 30);
    EXPECT_EQ(after.ie_change_time, 0);
    EXPECT_EQ(after.language, 7);

    // The factory copy has none of it; a refused write keeps nothing.
    EXPECT_EQ(cam.time(true).language, 0);
    set.language = 9;
    set.time_zone = 99;
    // A time zone of 99 gets the whole write refused. The language 9 from the same record is not
    // kept either, and the next read still shows 7.
    EXPECT_EQ(cam.write(VLNET_PARAM_TIME, { recordBytes(set) }), vlwire::kBadRequest);
    EXPECT_EQ(cam.time().language, 7);
}

} // namespace users_time_rows_test
