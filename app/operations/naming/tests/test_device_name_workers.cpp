// Operations 23 to 25: the new name and type (the record of message 700 with
// its 31-byte UTF-8 cut, the web body, the transport by edition and
// protocol), the developer switches' query, and the Set that sends nothing;
// the web requests on a loopback web interface.
#include "LoopbackWeb.h"
#include "StateMachineFixture.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/params/TextLimits.h"
#include "operations/WorkerTable.h"
#include "operations/naming/DeviceNameWorkers.h"
#include "shell/Utilities.h"

#include <cstring>
#include <gtest/gtest.h>

namespace test_device_name_workers
{

using machine_test::LoopbackWeb;
using machine_test::MachineFixture;
using machine_test::setAddress;
using namespace DeviceNameRequests;

namespace
{

// Slices one text field of a record at its full width of VLNET_DEVICE_INFO_TEXT_SIZE bytes, zero
// padding included, so comparing it also checks that the padding stayed zero.
QByteArray field(const QByteArray& record, int offset)
{
    return record.mid(offset, VLNET_DEVICE_INFO_TEXT_SIZE);
}

// Reads the 32-bit word at offset the same way deviceInfoRecord wrote its size and change flags,
// by memcpy in the machine's byte order; the record must hold offset plus four bytes.
quint32 word(const QByteArray& record, int offset)
{
    quint32 w = 0;
    std::memcpy(&w, record.constData() + offset, sizeof w);
    return w;
}

// The shape deviceInfoRecord gives a field: the text, then zeros to the field's width; the tests
// pass it only texts of at most 31 bytes.
QByteArray padded(const QByteArray& text)
{
    return text + QByteArray(VLNET_DEVICE_INFO_TEXT_SIZE - text.size(), '\0');
}

// LoopbackWeb keeps each request as raw HTTP, so the JSON body is whatever follows the blank line
// that ends the headers.
QJsonObject bodyOf(const QByteArray& request)
{
    return jsonFromBytes(request.mid(request.indexOf("\r\n\r\n") + 4));
}

// The shell options for an edition and the protocol setting; nameAndTypeOverWeb treats protocol 0
// as the web interface whatever the edition.
ShellTestOptions edition(int customer, int protocol)
{
    ShellTestOptions o;
    o.edition = customer;
    o.curpro = protocol;
    return o;
}

} // namespace

TEST(DeviceNameRequests, TextsAreCutWithinThirtyOneBytesAtACharacterBoundary)
{
    const QByteArray forty(40, 'n');
    const QByteArray e = QByteArray(30, 'a') + "\xC3\xA9" + "z"; // é straddles byte 31
    const QByteArray three = QByteArray(29, 'b') + "\xE2\x82\xAC"; // € at bytes 29..31
    const QByteArray four = QByteArray(28, 'c') + "\xF0\x9F\x98\x80"; // a 4-byte one fits exactly
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    // Worked cuts at 31 bytes: 30 letters and a two-byte é would need 32, so é goes and 30 remain;
    // 29 letters and a three-byte € need 32, leaving 29; 28 letters and a four-byte character need
    // 32, leaving 28; one letter fewer makes 31, kept whole.
    const Case cases[] = {
        { forty, QByteArray(31, 'n') },
        { e, QByteArray(30, 'a') },
        { three, QByteArray(29, 'b') },
        { four, four.left(28) },
        { four.mid(1), four.mid(1) }, // 27 bytes and the 4-byte one: 31, whole
        { "short", "short" },
        { QByteArray(31, 'x'), QByteArray(31, 'x') },
        { QByteArray(), QByteArray() },
    };
    for (const Case& c : cases) {
        const QByteArray cut = cutUtf8(c.in, kRecordTextMax);
        EXPECT_EQ(cut, c.out) << c.in.toHex().toStdString();
        // At most 31 bytes leaves room in the 32-byte field for the zero that ends the text.
        EXPECT_LE(cut.size(), 31);
        // A byte array that ends in part of a UTF-8 sequence changes on a round trip through
        // QString, so equality shows that the cut ended on a whole character.
        EXPECT_TRUE(QString::fromUtf8(cut).toUtf8() == cut) << "a whole character at the end";
    }
}

TEST(DeviceNameRequests, TheRecordCarriesOnlyTheGivenTextsAndTheirFlags)
{
    struct Case {
        QByteArray name;
        QByteArray type;
        quint32 flags;
    };
    // 0x10 flags the type and 0x20 the name, so both make 0x30; an empty text sets no flag and
    // leaves its field all zero.
    const Case cases[] = {
        { "Door", "IPC-7", 0x30 },
        { "", "IPC-7", 0x10 },
        { "Door", "", 0x20 },
        { "", "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const QByteArray r = deviceInfoRecord(c.name, c.type);
        // The record is always VLNET_PARAM_DEVICE_INFO_SIZE bytes, and its first word repeats that
        // size.
        ASSERT_EQ(r.size(), 1032);
        EXPECT_EQ(word(r, 0), 1032u);
        EXPECT_EQ(word(r, 4), c.flags);
        // The type's field starts at 136 and the name's at 168, 32 bytes each, so together they
        // cover bytes 136 to 199.
        EXPECT_EQ(field(r, 136), padded(c.type));
        EXPECT_EQ(field(r, 168), padded(c.name));
        // Every other byte zero.
        QByteArray rest = r;
        // The first 8 bytes are the size and flag words; blanking them and the 64 bytes of both
        // fields must leave nothing but zeros.
        rest.replace(0, 8, QByteArray(8, '\0'));
        rest.replace(136, 64, QByteArray(64, '\0'));
        EXPECT_EQ(rest, QByteArray(1032, '\0'));
    }

    // A long type stays out of the name's field, a long name out of what
    // follows it (the custom type and function code).
    const QByteArray longType = QByteArray(30, 't') + "\xC3\xA9" + QByteArray(10, 'T');
    // The 40-byte name is cut to 31 bytes; the 42-byte type is cut to 30 bytes, because its é
    // would end at byte 32.
    const QByteArray r = deviceInfoRecord(QByteArray(40, 'n'), longType);
    EXPECT_EQ(field(r, 136), padded(QByteArray(30, 't')));
    EXPECT_EQ(field(r, 168), padded(QByteArray(31, 'n')));
    // Everything from byte 200 on, past the name's field, stays zero, so neither long text runs
    // into the next field.
    EXPECT_EQ(r.mid(200), QByteArray(1032 - 200, '\0'));
}

// A read-back of the name and type over VLNet: the device's information
// structure (message 502) holds each text the record changed, as written;
// a text the record leaves alone may be anything there.
TEST(DeviceNameRequests, TheInformationStructureHoldsWhatTheRecordChanged)
{
    // A message-502 structure of VLNET_PARAM_VERSION_SIZE zero bytes, with the name at kInfoName
    // and the type at kInfoType; replace with an equal length overwrites in place, so the size
    // never changes.
    const auto info = [](const QByteArray& name, const QByteArray& type) {
        QByteArray read(VLNET_PARAM_VERSION_SIZE, '\0');
        read.replace(kInfoName, name.size(), name);
        read.replace(kInfoType, type.size(), type);
        return read;
    };
    const QByteArray thirtyOne(31, 'n');
    struct Case {
        const char* what;
        QByteArray written; // the record of message 700
        QByteArray read; // the structure of message 502
        bool holds;
    };
    // infoHoldsNameAndType compares each flagged field up to its first zero: "Doors" differs from
    // "Door", a type with no flag may hold anything, and a 40-byte name matches 31 letters because
    // the record kept only 31; a 40-byte structure is refused before any field is read.
    const Case cases[] = {
        { "both as written", deviceInfoRecord("Door", "IPC-7"), info("Door", "IPC-7"), true },
        { "the name kept", deviceInfoRecord("Door", "IPC-7"), info("Gate", "IPC-7"), false },
        { "the type kept", deviceInfoRecord("Door", "IPC-7"), info("Door", "IPC-5"), false },
        { "the name alone written", deviceInfoRecord("Door", ""), info("Door", "anything"), true },
        { "the type alone written", deviceInfoRecord("", "IPC-7"), info("Gate", "IPC-7"), true },
        { "a longer name there", deviceInfoRecord("Door", ""), info("Doors", ""), false },
        { "a name of 31 bytes fills its field", deviceInfoRecord(thirtyOne, ""), info(thirtyOne, ""), true },
        { "the text cut as the record cut it", deviceInfoRecord(QByteArray(40, 'n'), ""), info(thirtyOne, ""),
            true },
        { "a structure too short", deviceInfoRecord("Door", ""), info("Door", "").left(40), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(infoHoldsNameAndType(c.written, c.read), c.holds) << c.what;

    const QJsonObject data { { "device_name", "Door" }, { "device_type", "IPC-7" } };
    EXPECT_TRUE(webHoldsNameAndType("Door", "IPC-7", data));
    // An empty text is not compared, so only the type has to match.
    EXPECT_TRUE(webHoldsNameAndType("", "IPC-7", data));
    EXPECT_FALSE(webHoldsNameAndType("Gate", "IPC-7", data));
    EXPECT_FALSE(webHoldsNameAndType("Door", "IPC-5", data));
    // A number in device_name reads as an empty text through textMember, which differs from
    // "Door".
    EXPECT_FALSE(webHoldsNameAndType("Door", "", QJsonObject { { "device_name", 7 } }));
}

TEST(DeviceNameRequests, TheWebBodyAndTheDeveloperQuery)
{
    // Members come out in key order, "data" before "version", because QJsonObject keeps its keys
    // sorted.
    EXPECT_EQ(nameAndTypeBody("Door", "IPC-7"),
        QByteArray(R"({"data":{"device_name":"Door","device_type":"IPC-7"},"version":"1.0"})"));
    EXPECT_EQ(
        nameAndTypeBody("", "IPC-7"), QByteArray(R"({"data":{"device_type":"IPC-7"},"version":"1.0"})"));
    // With both texts empty there is no envelope, only the version member.
    EXPECT_EQ(nameAndTypeBody("", ""), QByteArray(R"({"version":"1.0"})"));

    EXPECT_EQ(developerModeBody("true"), QByteArray(R"({"data":"","version":"1.0"})"));
    // Only the exact text "true" adds the data member; another letter case, a trailing space or an
    // empty text all leave it out.
    for (const char* other : { "false", "True", "", "true " })
        EXPECT_EQ(developerModeBody(QString::fromLatin1(other)), QByteArray(R"({"version":"1.0"})")) << other;
}

TEST(DeviceNameRequests, NameAndTypeHaveTheirOwnTransport)
{
    struct Case {
        int customer;
        int protocol;
        bool web;
    };
    // The rows with protocol 1 go by the edition's setting alone; the rows with protocol 0 show
    // that this protocol alone picks the web interface, even for editions that otherwise use
    // VLNet.
    const Case cases[] = {
        { 28, 1, true },
        { 0, 1, true },
        { 29, 1, true },
        { 40, 1, true },
        { 60, 1, true },
        { 67, 1, true },
        { 43, 1, false }, // the web-only editions send these over VLNet
        { 44, 1, false },
        { 59, 1, false },
        { 43, 0, true },
        { 5, 0, true },
        { 5, 1, false },
    };
    for (const Case& c : cases) {
        // Each case builds its own environment, because nameAndTypeOverWeb() reads the edition and
        // the protocol from the settings at the moment it is called.
        ShellTestEnv env(edition(c.customer, c.protocol));
        EXPECT_EQ(nameAndTypeOverWeb(), c.web) << c.customer << " " << c.protocol;
    }
}

TEST(DeviceNameWorkers, NameAndTypeOverTheWebWithTheDevicesCredentials)
{
    MachineFixture f(edition(28, 1));
    f.watch(&DeviceInfo::changeDevicePage, "change");
    struct Case {
        QByteArray reply;
        int status;
    };
    // Only the lowercase result text "success" gives 41; another letter case or a result that is
    // not a text gives 39, and a reply that is no JSON gives 40.
    const Case cases[] = {
        { R"({"result":"success","data":{}})", 41 },
        { R"({"result":"Success"})", 39 },
        { R"({"result":1})", 39 }, // a result that is no text
        { "<html>no</html>", 40 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        f.clearJournals();
        // The reply is queued twice, yet only one request may arrive: an answer that is read
        // whole, even a refusal, is judged as it stands and is not followed by a read-back.
        LoopbackWeb web({ c.reply, c.reply });
        setAddress(*f.device, "127.0.0.1", web.port());
        f.device->cookie = "sid=1";
        f.device->operation = DeviceInfo::ChangeDevice;
        // The name is empty, so the body must carry the type alone.
        f.device->setNameTypeParams("admin", "Pass_123", "", QStringLiteral("IPC-7"));
        f.onWorker([&] { DeviceInfo::setDeviceNameAndType(f.device.get()); });
        EXPECT_EQ(f.device->status(DeviceInfo::ChangeDeviceFamily), c.status);
        EXPECT_EQ(f.heard, QStringList { "change refresh" });
        EXPECT_EQ(f.logouts, 1);
        // The body goes whole in the first request: this device asks for no
        // Digest challenge.
        ASSERT_EQ(web.requests.size(), 1);
        EXPECT_TRUE(web.requests[0].startsWith("POST /API/Maintenance/Customfactory/Set HTTP/1.1\r\n"));
        EXPECT_EQ(jsonToBytes(bodyOf(web.requests[0])),
            QByteArray(R"({"data":{"device_type":"IPC-7"},"version":"1.0"})"));
    }
}

// A name and type whose answer was not read whole (cut, garbled) after the
// request went out are read back on a client of their own, never sent
// again: the row says what the device holds, and only where nothing can be
// read that it may have taken them. A request that never reached the
// device, or an answer read whole, is judged as it stands.
TEST(DeviceNameWorkers, AWebNameAndTypeWhoseAnswerIsLostAreReadBack)
{
    MachineFixture f(edition(28, 1));
    f.watch(&DeviceInfo::changeDevicePage, "change");
    // Wraps a body in a complete HTTP/1.1 response whose Content-Length matches the body, so the
    // answer is read whole.
    const auto whole = [](const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const QByteArray success = R"({"result":"success"})";
    // This answer declares 40 body bytes but sends only 15, so it is never read whole, and the
    // worker reads back instead of judging it.
    const QByteArray bodyCut = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                               "Content-Length: 40\r\n\r\n{\"result\":\"succ";
    // The first header line starts with a space, a folded header; the worker counts it as an
    // answer that was not read whole and reads back.
    const QByteArray folded
        = "HTTP/1.1 200 OK\r\n X-Frame-Options: SAMEORIGIN\r\nContent-Type: application/json\r\n"
          "Connection: close\r\nContent-Length: "
        + QByteArray::number(success.size()) + "\r\n\r\n" + success;
    // holds and kept differ only in device_name, so the read-back alone decides between Changed
    // and ChangeRefused.
    const QByteArray holds = whole(
        R"({"result":"success","data":{"device_name":"Door","device_type":"IPC-7","video_format":"PAL"}})");
    const QByteArray kept = whole(
        R"({"result":"success","data":{"device_name":"Gate","device_type":"IPC-7","video_format":"PAL"}})");
    // As the read-back's answer, this gives nothing to compare and the row ends as AnswerLost; as
    // the write's own answer, read whole, it ends as ChangeNoReply with no read-back.
    const QByteArray html = whole("<html>busy</html>");
    struct Case {
        const char* what;
        QList<QByteArray> answers; // the write's, then the read-back's
        int status;
    };
    const Case cases[] = {
        { "the body cut, the device holds them", { bodyCut, holds }, DeviceStatus::Changed },
        { "a folded first header line, the device holds them", { folded, holds }, DeviceStatus::Changed },
        { "the body cut, the device kept its name", { bodyCut, kept }, DeviceStatus::ChangeRefused },
        { "the body cut, nothing read back", { bodyCut, html }, DeviceStatus::AnswerLost },
        { "an answer read whole that is no JSON", { html }, DeviceStatus::ChangeNoReply },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.clearJournals();
        LoopbackWeb web(c.answers, {}, LoopbackWeb::Raw);
        setAddress(*f.device, "127.0.0.1", web.port());
        f.device->cookie = "sid=1";
        f.device->operation = DeviceInfo::ChangeDevice;
        f.device->setNameTypeParams("admin", "Pass_123", "Door", QStringLiteral("IPC-7"));
        f.onWorker([&] { DeviceInfo::setDeviceNameAndType(f.device.get()); });
        EXPECT_EQ(f.device->status(DeviceInfo::ChangeDeviceFamily), c.status);
        EXPECT_EQ(f.heard, QStringList { "change refresh" });
        // The requests match the answers given: one where the answer was judged as it stood, two
        // where a Get read back after the Set, and never a second Set.
        ASSERT_EQ(web.requests.size(), c.answers.size());
        EXPECT_TRUE(web.requests[0].startsWith("POST /API/Maintenance/Customfactory/Set HTTP/1.1\r\n"));
        if (c.answers.size() > 1) {
            EXPECT_TRUE(web.requests[1].startsWith("POST /API/Maintenance/Customfactory/Get HTTP/1.1\r\n"))
                << "read back, not sent again";
        }
    }

    // Nothing listens: the request never went out, and nothing is read back.
    f.clearJournals();
    // Opens a loopback server only to learn a free port and destroys it at once, so nothing is
    // listening when the worker connects.
    const unsigned closed = [] {
        LoopbackWeb gone({});
        return gone.port();
    }();
    setAddress(*f.device, "127.0.0.1", closed);
    f.onWorker([&] { DeviceInfo::setDeviceNameAndType(f.device.get()); });
    // The connection is refused, so the request neither reached the device nor was lost; the
    // status stands as judged and no Get follows.
    EXPECT_EQ(f.device->status(DeviceInfo::ChangeDeviceFamily), DeviceStatus::ChangeNoReply);
}

TEST(DeviceNameWorkers, NameAndTypeOverVlnetFailWithoutAConnection)
{
    // Customer 43 on the VLNet setting: the record goes to VLNet, which has
    // no connection here (the lab test sends it to a device).
    MachineFixture f(edition(43, 1));
    f.watch(&DeviceInfo::changeDevicePage, "change");
    f.device->operation = DeviceInfo::ChangeDevice;
    // Only a name, so the VLNet record carries the name flag alone.
    f.device->setNameTypeParams("admin", "Pass_123", "Door", "");
    f.onWorker([&] { DeviceInfo::setDeviceNameAndType(f.device.get()); });
    EXPECT_EQ(f.device->status(DeviceInfo::ChangeDeviceFamily), 39);
    EXPECT_EQ(f.heard, QStringList { "change refresh" });
    // A null device returns at once, without finishing anything or telling any page.
    DeviceInfo::setDeviceNameAndType(nullptr); // nothing
}

// A name or type past the field of the transport that sends it would be
// kept cut: the worker ends as refused with the field's line, nothing sent;
// one at the limit goes whole.
TEST(DeviceNameWorkers, ATextPastTheTransportsFieldIsRefusedBeforeAnythingIsSent)
{
    using TextLimits::Field;
    using TextLimits::Transport;
    // The refusal line the worker must store for the field and the transport that carries it.
    const auto line = [](Field field, Transport transport) {
        return TextLimits::refusal(*TextLimits::row(field, transport));
    };
    {
        MachineFixture f(edition(28, 1));
        f.watch(&DeviceInfo::changeDevicePage, "change");
        // With 42 ideographs of three bytes (126 bytes) and one or two letters, the name is 127 or
        // 128 bytes: the first goes whole over the web, the second is refused.
        for (const int bytes : { 127, 128 }) {
            SCOPED_TRACE(bytes);
            f.clearJournals();
            LoopbackWeb web({ R"({"result":"success"})" });
            setAddress(*f.device, "127.0.0.1", web.port());
            f.device->operation = DeviceInfo::ChangeDevice;
            // 42 ideographs of three bytes after the letters.
            const QString name = QString(bytes - 126, QLatin1Char('n')) + QString(42, QChar(0x4E2D));
            f.device->setNameTypeParams("admin", "Pass_123", name, "");
            f.onWorker([&] { DeviceInfo::setDeviceNameAndType(f.device.get()); });
            EXPECT_EQ(f.heard, QStringList { "change refresh" });
            EXPECT_EQ(f.logouts, 1);
            if (bytes == 127) {
                EXPECT_EQ(f.device->status(DeviceInfo::ChangeDeviceFamily), 41);
                ASSERT_EQ(web.requests.size(), 1);
                EXPECT_EQ(
                    bodyOf(web.requests[0]).value("data").toObject().value("device_name").toString(), name);
            } else {
                EXPECT_EQ(f.device->status(DeviceInfo::ChangeDeviceFamily), 39);
                EXPECT_EQ(f.device->statusReason(DeviceInfo::ChangeDeviceFamily),
                    line(Field::NewDeviceName, Transport::Web));
                // The refusal comes before the request, so the loopback server sees nothing at
                // all.
                EXPECT_TRUE(web.requests.isEmpty());
            }
        }
        f.clearJournals();
        // A type of 36 characters is past the web type field and is refused with the type's own
        // line.
        f.device->setNameTypeParams("admin", "Pass_123", "", QString(36, QLatin1Char('t')));
        f.onWorker([&] { DeviceInfo::setDeviceNameAndType(f.device.get()); });
        EXPECT_EQ(f.device->statusReason(DeviceInfo::ChangeDeviceFamily),
            line(Field::NewDeviceType, Transport::Web));
    }
    // Over VLNet the record's 31 bytes; no connection here, so a text that
    // fits fails at VLNet, without the field's line.
    MachineFixture f(edition(43, 1));
    f.watch(&DeviceInfo::changeDevicePage, "change");
    f.device->operation = DeviceInfo::ChangeDevice;
    // 31 single-byte letters fill the record's field exactly, so the check passes and the worker
    // fails only later at VLNet, storing no reason.
    f.device->setNameTypeParams("admin", "Pass_123", QString(31, QLatin1Char('n')), "");
    f.onWorker([&] { DeviceInfo::setDeviceNameAndType(f.device.get()); });
    EXPECT_TRUE(f.device->statusReason(DeviceInfo::ChangeDeviceFamily).isEmpty());
    // This type is only 12 characters yet is refused, so the VLNet limit is counted in stored
    // bytes, not characters.
    f.device->setNameTypeParams("admin", "Pass_123", "", QString(10, QChar(0x4E2D)) + QStringLiteral("tt"));
    f.onWorker([&] { DeviceInfo::setDeviceNameAndType(f.device.get()); });
    EXPECT_EQ(f.device->status(DeviceInfo::ChangeDeviceFamily), 39);
    EXPECT_EQ(
        f.device->statusReason(DeviceInfo::ChangeDeviceFamily), line(Field::NewDeviceType, Transport::Vlnet));
}

TEST(DeviceNameWorkers, TheDeveloperQueryReadsBothSwitchesAsTexts)
{
    MachineFixture f(edition(43, 1)); // web only
    f.watch(&DeviceInfo::developerPage, "developer");
    struct Case {
        const char* before;
        QByteArray reply;
        int status;
        const char* telnet;
        const char* disk;
        bool sendsData;
    };
    // Statuses by reply: 46 for a success result, 44 for a fail result, 45 for an empty reply; the
    // stored telnet switch from before the call decides the body, and only a success replaces both
    // switches, with members that are not texts, or data that is no object, read as empty.
    const Case cases[] = {
        { "true", R"({"result":"success","data":{"telnet_switch":"false","export_disk_switch":"true"}})", 46,
            "false", "true", true },
        { "", R"({"result":"success","data":{"telnet_switch":"true","export_disk_switch":"false"}})", 46,
            "true", "false", false },
        // Members of another type count as missing.
        { "x", R"({"result":"success","data":{"telnet_switch":true,"export_disk_switch":1}})", 46, "", "",
            false },
        { "true", R"({"result":"success","data":"none"})", 46, "", "", true },
        { "keep", R"({"result":"fail","data":{"telnet_switch":"true"}})", 44, "keep", "keep", false },
        { "keep", "", 45, "keep", "keep", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        f.clearJournals();
        LoopbackWeb web({ c.reply });
        setAddress(*f.device, "127.0.0.1", web.port());
        f.device->operation = DeviceInfo::GetDevMode;
        // Both switches start from the same text, so a value the worker kept shows in either one.
        f.device->telnetSwitch = QLatin1String(c.before);
        f.device->exportDiskSwitch = QLatin1String(c.before);
        f.onWorker([&] { DeviceInfo::getDeveloperMode(f.device.get()); });
        EXPECT_EQ(f.device->lastStatus(), c.status);
        EXPECT_EQ(f.device->telnetSwitch, QLatin1String(c.telnet));
        EXPECT_EQ(f.device->exportDiskSwitch, QLatin1String(c.disk));
        EXPECT_EQ(f.heard, QStringList { "developer refresh" });
        EXPECT_EQ(f.logouts, 1);
        ASSERT_EQ(web.requests.size(), 1);
        EXPECT_TRUE(web.requests[0].startsWith("POST /API/Maintenance/DeveloperMode/Get HTTP/1.1\r\n"));
        // The body carries data only where the stored telnet switch was exactly "true" before the
        // query.
        EXPECT_EQ(bodyOf(web.requests[0]).contains("data"), c.sendsData);
    }
}

TEST(DeviceNameWorkers, OnVlnetTheQuerySendsNothingAndTheSetNeverDoes)
{
    // Edition 0 with protocol 1 is not the web transport, so the query finishes without a request.
    MachineFixture f(edition(0, 1));
    f.watch(&DeviceInfo::developerPage, "developer");
    f.device->operation = DeviceInfo::GetDevMode;
    // A status is stored first so that the check shows it is what remains after finish, and the
    // switch stays untouched.
    f.device->storeStatus(47);
    f.device->telnetSwitch = "true";
    f.onWorker([&] { DeviceInfo::getDeveloperMode(f.device.get()); });
    EXPECT_EQ(f.device->lastStatus(), 47);
    EXPECT_EQ(f.device->telnetSwitch, QStringLiteral("true"));
    EXPECT_EQ(f.heard, QStringList { "developer refresh" });
    EXPECT_EQ(f.logouts, 1);

    f.clearJournals();
    f.device->operation = DeviceInfo::SetDevMode;
    // The Set sends nothing on any transport; the status stored before it is what remains.
    f.device->storeStatus(51);
    f.onWorker([&] { DeviceInfo::setDeveloperMode(f.device.get()); });
    EXPECT_EQ(f.device->lastStatus(), 51);
    EXPECT_EQ(f.heard, QStringList { "developer refresh" });
    EXPECT_EQ(f.logouts, 1);
}

TEST(DeviceNameWorkers, TheTableHoldsTheThreeWorkers)
{
    // reset puts the table back to its built-in entries, so earlier tests' changes cannot affect
    // these lookups.
    WorkerTable::reset();
    EXPECT_EQ(WorkerTable::function(WorkerStep::SetDeviceNameAndType), &DeviceInfo::setDeviceNameAndType);
    EXPECT_EQ(WorkerTable::function(WorkerStep::GetDeveloperMode), &DeviceInfo::getDeveloperMode);
    EXPECT_EQ(WorkerTable::function(WorkerStep::SetDeveloperMode), &DeviceInfo::setDeveloperMode);
    // Three steps from other operations must still have a worker, so these entries sit in a table
    // that is filled beyond them.
    for (WorkerStep step : { WorkerStep::SendSetVideoFormatRequest, WorkerStep::RequestFactoryResetTransKey,
             WorkerStep::SendFirstLoginTransKeyRequest })
        EXPECT_NE(WorkerTable::function(step), nullptr) << WorkerTable::name(step);
}

} // namespace test_device_name_workers
