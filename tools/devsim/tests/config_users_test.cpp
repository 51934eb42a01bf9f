// A device's configuration (export, import, the web interface's text) and
// its user records (message 505) without a network: what a device gives,
// what it takes, what it refuses and changes nothing for.
#include "model/store.h"
#include "settings/device_config.h"
#include "settings/user_records.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace config_users_test
{

using namespace devsim;

namespace
{

// Builds an Ipc device with a fixed MAC and IP, `channels` channels named "<name>-ch<i>", three
// users and one stored parameter. Two devices made by it differ only in their names, which the
// round-trip test below relies on.
Device camera(const std::string& name, int channels)
{
    Device d;
    d.kind = Kind::Ipc;
    d.name = name;
    d.mac = "AA:BB:CC:00:11:22";
    d.net.ip = "192.168.1.10";
    d.channels.resize(std::size_t(channels));
    for (int i = 0; i < channels; ++i)
        d.channels[std::size_t(i)].name = name + "-ch" + std::to_string(i);
    User admin;
    admin.name = "admin";
    admin.password = "Admin_123";
    admin.admin = true;
    // operator77's password has twelve characters, more than the short password slot holds, so the
    // user-record tests read it back cut to "Oper_123" in that layout.
    User longName;
    longName.name = "operator77";
    longName.password = "Oper_1234567";
    longName.admin = true;
    User viewer;
    viewer.name = "viewer";
    viewer.password = "View_123";
    // viewer loses only the settings right here, and the tests expect kNoRight when it imports,
    // exports or writes user records.
    viewer.rights.settings = false;
    d.users = { admin, longName, viewer };
    // One parameter under key {700, 0}, so the exported configuration has a parameter for the
    // import to bring back.
    d.params[{ 700, 0 }] = { 1, 2, 3 };
    return d;
}

// Frames data as paramImport takes it: a zeroed head of VLNET_PARAM_IMPORT_HEAD_SIZE bytes, then
// the data. The head's first word is the frame's whole size and its second word the data's size,
// so a head of H bytes and 100 bytes of data give H + 100 and 100. Unlike an export's head, the
// bytes after the two words stay zero.
std::vector<std::uint8_t> importPayload(const std::string& data)
{
    std::vector<std::uint8_t> p(VLNET_PARAM_IMPORT_HEAD_SIZE + data.size(), 0);
    vlwire::putU32(p.data(), std::uint32_t(p.size()));
    vlwire::putU32(p.data() + 4, std::uint32_t(data.size()));
    std::memcpy(p.data() + VLNET_PARAM_IMPORT_HEAD_SIZE, data.data(), data.size());
    return p;
}

// Reads a fixed char field up to its first NUL, or all N bytes when it has none, so a field filled
// to its end still reads whole.
template <std::size_t N> std::string slot(const char (&s)[N])
{
    return std::string(s, strnlen(s, N));
}

// Clears the whole field before copying, so a shorter text leaves no trace of the old one. A text
// of N or more characters is cut to N and ends without a NUL.
template <std::size_t N> void put(char (&s)[N], const std::string& text)
{
    std::memset(s, 0, N);
    std::memcpy(s, text.data(), std::min(N, text.size()));
}

// Views the bytes from userRecords as VLNET_USER_RECORD values so tests can read and edit fields
// by name; the count is the byte size divided by the record size.
std::vector<VLNET_USER_RECORD> recordsOf(const std::vector<std::uint8_t>& bytes)
{
    std::vector<VLNET_USER_RECORD> out(bytes.size() / sizeof(VLNET_USER_RECORD));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// The inverse of recordsOf: the records' raw bytes, in the form writeUserRecords takes.
std::string bytesOf(const std::vector<VLNET_USER_RECORD>& records)
{
    return std::string(
        reinterpret_cast<const char*>(records.data()), records.size() * sizeof(VLNET_USER_RECORD));
}

} // namespace

// Exports from a, then imports into b. The export's head gives the block and data sizes with the
// device name at byte 8, and its data holds neither passwords nor the MAC. The import then
// replaces b's configuration whole while b's MAC stays.
TEST(DeviceConfig, AnExportLoadsIntoAnotherDeviceOfTheSameKind)
{
    DeviceStore store;
    const int a = store.add(camera("north", 2));
    const int b = store.add(camera("south", 2));
    Json::Value note;
    std::vector<std::uint8_t> block;
    ASSERT_EQ(exportBackup(store, a, "admin", note, block), vlwire::kOk);
    ASSERT_GE(block.size(), std::size_t(VLNET_PARAM_IMPORT_HEAD_SIZE));
    EXPECT_EQ(vlwire::getU32(block.data()), block.size());
    EXPECT_EQ(vlwire::getU32(block.data() + 4), block.size() - VLNET_PARAM_IMPORT_HEAD_SIZE);
    // The string constructor stops at the first NUL, so this also needs a NUL right after "north"
    // inside the head.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 8)), "north");
    const std::string data(block.begin() + VLNET_PARAM_IMPORT_HEAD_SIZE, block.end());
    EXPECT_EQ(data.find("Admin_123"), std::string::npos) << "no password leaves in a configuration";
    EXPECT_EQ(data.find("AA:BB"), std::string::npos) << "nor what tells devices apart";

    // Only b gets parameter {582, 0}, so its absence after the import shows the parameters were
    // replaced rather than merged.
    store.modify(b, [](Device& d) { d.params[{ 582, 0 }] = { 9 }; });
    ASSERT_EQ(paramImport(store, b, "admin", importPayload(data), note), vlwire::kOk);
    std::string after;
    store.read(b, [&](const Device& d) {
        after = configData(d);
        EXPECT_EQ(d.mac, "AA:BB:CC:00:11:22");
        EXPECT_EQ(d.params.count({ 582, 0 }), 0u) << "the store is replaced whole";
    });
    // Equal text means b now carries a's device and channel names ("north", "north-ch0",
    // "north-ch1"), the only other things in which the two devices differed.
    EXPECT_EQ(after, data);
}

TEST(DeviceConfig, AnImportBringsBackTheStreamsAndOsdChangedSinceTheExport)
{
    DeviceStore store;
    const int id = store.add(camera("north", 2));
    Json::Value note;
    std::vector<std::uint8_t> block;
    ASSERT_EQ(exportBackup(store, id, "admin", note, block), vlwire::kOk);
    const std::string data(block.begin() + VLNET_PARAM_IMPORT_HEAD_SIZE, block.end());
    StreamSettings main;
    OsdSettings osd;
    store.modify(id, [&](Device& d) {
        // The exported values are saved in the same modify call, before they are changed, so the
        // checks after the import compare against what the export held.
        main = d.channels[1].streams[0];
        osd = d.channels[1].osd;
        d.channels[1].streams[0].level = main.level + 1;
        d.channels[1].streams[0].fps = main.fps - 1;
        d.channels[1].osd.nameX = osd.nameX + 8;
    });
    ASSERT_EQ(paramImport(store, id, "admin", importPayload(data), note), vlwire::kOk)
        << note.toStyledString();
    store.read(id, [&](const Device& d) {
        EXPECT_EQ(d.channels[1].streams[0].level, main.level);
        EXPECT_EQ(d.channels[1].streams[0].fps, main.fps);
        EXPECT_EQ(d.channels[1].osd.nameX, osd.nameX);
    });
    // A configuration of an older devsim, channel names alone, still loads.
    const std::string names
        = R"({"config":"devsim","version":1,"name":"x","video_format":0,"channels":[{"name":"a"},{"name":"b"}],"params":[]})";
    // The two channel entries match the device's two channels; the three-channel configuration in
    // the next test is refused.
    EXPECT_EQ(paramImport(store, id, "admin", importPayload(names), note), vlwire::kOk)
        << note.toStyledString();
}

// Each case must come back kBadRequest with configData equal to what it was before, so a refusal
// leaves no half-applied change. The same store serves every case, so a case that did apply would
// also show in the cases after it.
TEST(DeviceConfig, WhatIsNoConfigurationOfTheDeviceIsRefusedAndChangesNothing)
{
    DeviceStore store;
    const int id = store.add(camera("north", 2));
    std::string before;
    store.read(id, [&](const Device& d) { before = configData(d); });
    std::string other;
    {
        Device three = camera("three", 3);
        other = configData(three);
    }
    // In order: empty data, text that is not JSON, version 2, another config name, the
    // configuration of a three-channel device, and no params array. Then a video_format given as a
    // string, a parameter entry with only msg, a channel with a users member, and a main stream
    // fps of 999.
    const std::string cases[] = {
        "",
        "not a config",
        R"({"config":"devsim","version":2,"name":"x","video_format":0,"channels":[{},{}],"params":[]})",
        R"({"config":"other","version":1})",
        other,
        R"({"config":"devsim","version":1,"name":"x","video_format":0,"channels":[{"name":"a"},{"name":"b"}]})",
        R"({"config":"devsim","version":1,"name":"x","video_format":"PAL","channels":[{"name":"a"},{"name":"b"}],"params":[]})",
        R"({"config":"devsim","version":1,"name":"x","video_format":0,"channels":[{"name":"a"},{"name":"b"}],"params":[{"msg":1}]})",
        R"({"config":"devsim","version":1,"name":"x","video_format":0,"channels":[{"name":"a","users":[]},{"name":"b"}],"params":[]})",
        R"({"config":"devsim","version":1,"name":"x","video_format":0,"channels":[{"name":"a","streams":{"main":{"fps":999}}},{"name":"b"}],"params":[]})",
    };
    for (const std::string& data : cases) {
        SCOPED_TRACE(data);
        Json::Value note;
        EXPECT_EQ(paramImport(store, id, "admin", importPayload(data), note), vlwire::kBadRequest);
        std::string now;
        store.read(id, [&](const Device& d) { now = configData(d); });
        EXPECT_EQ(now, before);
    }
    Json::Value note;
    // The head's data-size word says 5 while the frame carries all of `before`, so the head
    // disagrees with the frame it heads.
    auto lying = importPayload(before);
    vlwire::putU32(lying.data() + 4, 5);
    EXPECT_EQ(paramImport(store, id, "admin", lying, note), vlwire::kBadRequest) << "a head that lies";
    // Three bytes, shorter than the head alone.
    EXPECT_EQ(paramImport(store, id, "admin", { 1, 2, 3 }, note), vlwire::kBadRequest);
    // viewer has no settings right, so the import is refused with kNoRight, and so is the export,
    // which leaves the block empty.
    EXPECT_EQ(paramImport(store, id, "viewer", importPayload(before), note), vlwire::kNoRight);
    std::vector<std::uint8_t> block;
    EXPECT_EQ(exportBackup(store, id, "viewer", note, block), vlwire::kNoRight);
    EXPECT_TRUE(block.empty());
}

// 200 bytes encode to 268 Base64 characters, more than one 76-character line, so the first CRLF
// comes right after the first 76 characters. Decoding skips white space wherever it sits and gives
// an empty string for text outside the alphabet.
TEST(DeviceConfig, TheWebTextIsBase64InLinesAndReadsBackWithAnyWhiteSpace)
{
    const std::string data(200, 'z');
    const std::string text = webConfigText(data);
    EXPECT_EQ(text.find("\r\n"), 76u);
    EXPECT_EQ(webConfigData(text), data);
    std::string spaced = text;
    // A space, a tab and a newline inside the first line.
    spaced.insert(10, " \t\n");
    EXPECT_EQ(webConfigData(spaced), data);
    EXPECT_EQ(webConfigData("@@@@"), "");
}

TEST(DeviceConfig, ARecordersWholeConfigurationReadsBackFromItsWebText)
{
    // A 32-channel recorder's configuration: far past the short ids and keys
    // that Base64 carries elsewhere.
    Device d = camera("west", 32);
    // camera() always builds an Ipc, so the kind is set afterwards. The target below is made the
    // same way, with the same kind and 32 channels.
    d.kind = Kind::Nvr;
    const std::string data = configData(d);
    // Over 4 KiB, so the text spans many 76-character lines.
    ASSERT_GT(data.size(), 4u * 1024);
    EXPECT_EQ(webConfigData(webConfigText(data)), data);
    Device other = camera("east", 32);
    other.kind = Kind::Nvr;
    std::string error;
    EXPECT_TRUE(applyConfigData(other, webConfigData(webConfigText(data)), &error)) << error;
}

// For both layouts the device gives a 48-byte header and one record per user, in order. Record 1
// (operator77) shows where the name and password go: user_name2 and c32_password in the c32
// layout, user_name and password otherwise, with the unused slots left empty.
TEST(UserRecords, EachUserInTheLayoutOfTheDevice)
{
    for (const bool c32 : { true, false }) {
        SCOPED_TRACE(c32);
        Device d = camera("north", 1);
        // A device reports c32 passwords unless its c32PasswordFlag record field is set to 0.
        if (!c32)
            d.recordFields["c32PasswordFlag"] = 0;
        EXPECT_EQ(c32Passwords(d), c32);
        const auto header = userHeader(d);
        ASSERT_EQ(header.size(), 48u);
        const auto records = recordsOf(userRecords(d));
        ASSERT_EQ(records.size(), 3u);
        const VLNET_USER_RECORD& r = records[1];
        EXPECT_EQ(r.size, 272);
        EXPECT_EQ(r.admin, 1);
        EXPECT_EQ(r.have_switch, 0);
        if (c32) {
            EXPECT_EQ(slot(r.c32_password), "Oper_1234567");
            EXPECT_EQ(slot(r.user_name2), "operator77");
            EXPECT_EQ(slot(r.password), "");
        } else {
            // The short slot carries only the first eight characters of "Oper_1234567".
            EXPECT_EQ(slot(r.password), "Oper_123") << "cut to its slot";
            EXPECT_EQ(slot(r.user_name), "operator77");
            EXPECT_EQ(slot(r.c32_password), "");
        }
    }
}

// In both layouts, with have_switch set or clear, a changed password in record 1 changes that user
// alone. The note lists one change, no rename and no password text, and sending back the list as
// read afterwards changes nothing.
TEST(UserRecords, AWriteChangesTheUserWhosePasswordDiffers)
{
    for (const bool c32 : { true, false }) {
        for (const bool marked : { true, false }) {
            SCOPED_TRACE(std::string(c32 ? "c32" : "c8") + (marked ? " marked" : " unmarked"));
            DeviceStore store;
            Device dev = camera("north", 1);
            if (!c32)
                dev.recordFields["c32PasswordFlag"] = 0;
            const int id = store.add(dev);
            std::vector<VLNET_USER_RECORD> list;
            store.read(id, [&](const Device& d) { list = recordsOf(userRecords(d)); });
            // Record 0 marked and as read: neither a change nor held to the
            // rules again.
            list[0].have_switch = marked ? 1 : 0;
            list[1].have_switch = marked ? 1 : 0;
            if (c32) {
                put(list[1].c32_password, "Longer_pass_99");
            } else {
                // "Short_12" is exactly eight characters, all the short slot holds; password2
                // carries the same text as the confirmation.
                put(list[1].password, "Short_12");
                put(list[1].password2, "Short_12");
            }
            Json::Value note;
            ASSERT_EQ(writeUserRecords(store, id, "admin", bytesOf(list), note), vlwire::kOk)
                << note.toStyledString();
            EXPECT_EQ(note["changed"].size(), 1u);
            EXPECT_FALSE(note.isMember("renamed"));
            EXPECT_EQ(note.toStyledString().find("Short_12"), std::string::npos) << "no password in the note";
            store.read(id, [&](const Device& d) {
                // In the short layout record 0 carried "Admin_12", the cut form of "Admin_123",
                // and the admin's full password still stays.
                EXPECT_EQ(d.users[0].password, "Admin_123");
                EXPECT_EQ(d.users[1].password, c32 ? "Longer_pass_99" : "Short_12");
                EXPECT_EQ(d.users[1].name, "operator77") << "the name as read keeps the user's";
                EXPECT_EQ(d.users[2].password, "View_123");
            });
            // The list as read back, sent again, changes nothing: the 8-byte
            // slot's cut password is the user's as far as the slot goes.
            store.read(id, [&](const Device& d) { list = recordsOf(userRecords(d)); });
            // Record 0 again holds the cut "Admin_12" in the short layout, and record 1 holds
            // "Short_12" or, in c32, "Longer_pass_99"; neither counts as a change.
            ASSERT_EQ(writeUserRecords(store, id, "admin", bytesOf(list), note), vlwire::kOk);
            store.read(id, [&](const Device& d) {
                EXPECT_EQ(d.users[1].password, c32 ? "Longer_pass_99" : "Short_12");
            });
        }
    }
}

// Records are matched to users by position, so a one-record list touches user 0 only. A new name
// in that record renames the user, noted once under "renamed", and the admin flag is kept from the
// record as read.
TEST(UserRecords, RecordsAreUsersByPositionAndANewNameRenames)
{
    for (const bool c32 : { true, false }) {
        SCOPED_TRACE(c32);
        DeviceStore store;
        Device dev = camera("north", 1);
        if (!c32)
            dev.recordFields["c32PasswordFlag"] = 0;
        const int id = store.add(dev);
        std::vector<VLNET_USER_RECORD> list;
        store.read(id, [&](const Device& d) { list = recordsOf(userRecords(d)); });
        list.resize(1); // fewer records than users: the others stay
        if (c32) {
            put(list[0].user_name2, "LongUserName");
            put(list[0].c32_password, "Renamed_pw9");
        } else {
            put(list[0].user_name, "LongUserNa");
            // "Renam_p9" fills the eight-character slot; password2 repeats it.
            put(list[0].password, "Renam_p9");
            put(list[0].password2, "Renam_p9");
        }
        Json::Value note;
        ASSERT_EQ(writeUserRecords(store, id, "admin", bytesOf(list), note), vlwire::kOk)
            << note.toStyledString();
        EXPECT_EQ(note["renamed"].size(), 1u);
        store.read(id, [&](const Device& d) {
            EXPECT_EQ(d.users[0].name, c32 ? "LongUserName" : "LongUserNa");
            EXPECT_EQ(d.users[0].password, c32 ? "Renamed_pw9" : "Renam_p9");
            EXPECT_TRUE(d.users[0].admin);
            EXPECT_EQ(d.users[1].name, "operator77");
        });
    }
}

// In the short layout every case must leave the users as camera() made them. changed() also gives
// record 0 a valid new password, so an unchanged admin password shows that a refused write applies
// none of its records, not only the bad one.
TEST(UserRecords, AWriteThatCannotApplyChangesNobody)
{
    DeviceStore store;
    Device dev = camera("north", 1);
    dev.recordFields["c32PasswordFlag"] = 0;
    const int id = store.add(dev);
    std::vector<VLNET_USER_RECORD> list;
    store.read(id, [&](const Device& d) { list = recordsOf(userRecords(d)); });
    auto changed = [&](const std::string& name, const std::string& password, const std::string& confirm) {
        auto l = list;
        put(l[0].password, "Good_pw1");
        put(l[0].password2, "Good_pw1");
        put(l[1].user_name, name);
        put(l[1].password, password);
        put(l[1].password2, confirm);
        return bytesOf(l);
    };
    // Four records for three users.
    auto extra = list;
    extra.push_back(list[2]);
    // "abc" breaks the device's password rule where "Abcd_123" passes. "half a record" is the
    // first 300 bytes of the list, and "not an administrator" writes as viewer.
    const struct {
        const char* what;
        std::string records;
        std::string user;
        std::int32_t result;
    } cases[] = {
        { "confirmation differs", changed("operator77", "Abcd_123", "Abcd_124"), "admin",
            vlwire::kBadRequest },
        { "another user's name", changed("viewer", "Abcd_123", "Abcd_123"), "admin", vlwire::kBadRequest },
        { "rule broken", changed("operator77", "abc", "abc"), "admin", vlwire::kBadRequest },
        { "more records than users", bytesOf(extra), "admin", vlwire::kBadRequest },
        { "not an administrator", changed("operator77", "Abcd_123", "Abcd_123"), "viewer", vlwire::kNoRight },
        { "half a record", bytesOf(list).substr(0, 300), "admin", vlwire::kBadRequest },
        { "nothing", "", "admin", vlwire::kBadRequest },
    };
    // The store is shared by all cases, so a write that did apply would also fail the checks of
    // the cases after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value note;
        EXPECT_EQ(writeUserRecords(store, id, c.user, c.records, note), c.result);
        store.read(id, [&](const Device& d) {
            EXPECT_EQ(d.users[0].password, "Admin_123");
            EXPECT_EQ(d.users[1].password, "Oper_1234567");
            EXPECT_EQ(d.users[1].name, "operator77");
        });
    }
}

} // namespace config_users_test
