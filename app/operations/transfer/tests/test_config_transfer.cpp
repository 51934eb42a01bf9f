// Configuration export and import: the cleaning and decoding of what the
// web interface sends, the file names of VLNet's import record, the request
// bodies of both key exchanges, and which answers save or load nothing.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "operations/transfer/ConfigTransfer.h"
#include "shell/Utilities.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace ConfigTransfer;
using WorkerFrame::readReply;
using WorkerFrame::Reply;

namespace
{

// A successful key reply with one "base_salt" entry whose "seq" is 7. The web export test checks
// that this 7 comes back as the "seq" of the Get's second authentication.
QByteArray saltKeyReply()
{
    return R"({"result":"success","data":{"Key_lists":[{"type":"base_salt","key":"AAECAwQFBgcICQoLDA0ODw==","iter":1000,"seq":7}]}})";
}

// A key reply with one "base_x_public" entry of "seq" 8. Its key text is a '0' followed by the
// Base64 of 32 bytes counting up from 9 to 40. The encrypted-password edition test expects that 8
// in the sealed password.
QByteArray publicKeyReply()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(9 + i);
    return R"({"result":"success","data":{"Key_lists":[{"type":"base_x_public","key":"0)" + key.toBase64()
        + R"(","seq":8}]}})";
}

// A web interface that answers each request with the next reply, recording
// what it was sent.
struct ScriptedWeb {
    QList<Reply> replies;
    QList<QPair<QByteArray, QByteArray>> sent;
    // The function captures `this`, so the ScriptedWeb must outlive every call made through it.
    // Each call records the path and body before answering.
    Post post()
    {
        return [this](const QByteArray& path, const QByteArray& body) {
            sent.append({ path, body });
            // Replies are handed out in order. Once the script runs out, a default Reply is
            // returned, which the "key not answered" case uses to stand for no answer at all.
            return replies.isEmpty() ? Reply {} : replies.takeFirst();
        };
    }
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// A body that is not a JSON object gives an empty object, so the lookups made on it yield
// undefined values and the expectations fail without crashing.
QJsonObject bodyOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// Each test gets a fresh device named "cam-7" whose password and new password are equal. The save
// dialog is replaced by a chooser that logs caption, suggested name and filter, joined by '|',
// into `asked` and returns `answer`. An empty `answer` acts as a cancelled dialog.
class ConfigTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = std::make_unique<DeviceInfo>();
        // At most one byte less than the field is copied, so the name leaves room for its
        // terminator; "cam-7" becomes the suggested name "cam-7.txt".
        std::strncpy(
            device->searchRecord.sdk.device_name, "cam-7", sizeof device->searchRecord.sdk.device_name - 1);
        device->password = QStringLiteral("Admin_123");
        device->newPassword = QStringLiteral("Admin_123");
        setSaveFileChooser([this](const QString& caption, const QString& name, const QString& filter) {
            asked.append(caption + QLatin1Char('|') + name + QLatin1Char('|') + filter);
            return answer;
        });
    }
    // Removing the chooser keeps it from calling into a fixture that no longer exists.
    void TearDown() override { setSaveFileChooser(nullptr); }

    // Declared first, so the environment is built before the device and destroyed after it.
    ShellTestEnv env;
    QTemporaryDir dir;
    std::unique_ptr<DeviceInfo> device;
    QStringList asked;
    QString answer;
};

} // namespace

TEST(ConfigTransferFile, CleaningAndDecodingFollowTheEncodingFlag)
{
    // "Hello, config" in Base64, broken by CR LF and followed by a space.
    const QByteArray param = "SGVsbG8s\r\nIGNvbmZpZw== ";
    QJsonObject data;
    data.insert(QStringLiteral("param"), QString::fromLatin1(param));
    QJsonObject reply;
    reply.insert(QStringLiteral("data"), data);
    // With the flag set, the Base64 text is kept with CR, LF and the trailing space taken out.
    // Without it, the text is decoded.
    EXPECT_EQ(exportFileBytes(reply, true), QByteArray("SGVsbG8sIGNvbmZpZw=="));
    EXPECT_EQ(exportFileBytes(reply, false), QByteArray("Hello, config"));
    // The explicit length 9 keeps all bytes. Space, tab, 0x80 and 0xff are dropped, while 0x7f and
    // the letters stay.
    EXPECT_EQ(cleanExportText(QByteArray("a b\tc\x7f\x80\xff"
                                         "d",
                  9)),
        QByteArray("abc\x7f"
                   "d"));

    // A "result" of another type counts as none.
    reply.insert(QStringLiteral("result"), 1);
    EXPECT_TRUE(exportFileBytes(reply, true));
}

TEST(ConfigTransferFile, AnAnswerWithoutAUsableParamSavesNothing)
{
    // Each answer lacks a usable param: data empty, param an object or a number, whitespace only
    // (empty once cleaned), text outside Base64, a "failed" result, or data that is not an object.
    // Both flags must refuse each one.
    const char* const answers[] = {
        R"({"result":"success","data":{}})",
        R"({"result":"success","data":{"param":{"a":1}}})",
        R"({"result":"success","data":{"param":42}})",
        R"({"result":"success","data":{"param":" \r\n"}})",
        R"({"result":"success","data":{"param":"@@@@"}})",
        R"({"result":"failed","data":{"param":"SGVsbG8="}})",
        R"({"data":"SGVsbG8="})",
    };
    for (const char* text : answers) {
        SCOPED_TRACE(text);
        const QJsonObject reply = QJsonDocument::fromJson(text).object();
        EXPECT_FALSE(exportFileBytes(reply, true));
        EXPECT_FALSE(exportFileBytes(reply, false));
    }
}

// The name drops the last four characters and keeps at most 32. "backup" gives "ba", "abcd" gives
// nothing, and "abc" is kept whole. The long name loses ".txt" and is then cut after "file-n".
TEST(ConfigTransferFile, TheImportRecordNamesTheFileWithoutItsLastFourCharacters)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        { "/tmp/x/cam1.txt", "cam1" },
        { "/tmp/x/backup", "ba" },
        { "/tmp/x/abcd", "" },
        { "/tmp/x/abc", "abc" },
        { "/tmp/x/a-very-long-configuration-file-name-here.txt", "a-very-long-configuration-file-n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(importRecordName(QString::fromLatin1(c.path)), QByteArray(c.name));
    }

    // With three data bytes, `size` is 393256 while `length` counts just the 3 bytes copied.
    auto record = std::make_unique<SdkParamImportRecord>();
    ASSERT_TRUE(fillImportRecord(*record, QStringLiteral("/tmp/cam1.txt"), QByteArray("\x01\x02\x03", 3)));
    EXPECT_EQ(record->size, 393256u);
    EXPECT_EQ(record->length, 3u);
    EXPECT_STREQ(record->name, "cam1");
    EXPECT_EQ(record->data[2], 3);
    // Exactly VLNET_PARAM_IMPORT_DATA_MAX bytes fit. One byte more is refused, and the record
    // keeps the length of the previous fill.
    EXPECT_TRUE(
        fillImportRecord(*record, QStringLiteral("full"), QByteArray(VLNET_PARAM_IMPORT_DATA_MAX, 'x')));
    EXPECT_FALSE(
        fillImportRecord(*record, QStringLiteral("big"), QByteArray(VLNET_PARAM_IMPORT_DATA_MAX + 1, 'x')));
    EXPECT_EQ(record->length, uint32_t(VLNET_PARAM_IMPORT_DATA_MAX)) << "a refused file leaves the record";
}

// Each flag runs two requests: the key request asking for "base_salt", then a Get with version
// "1.0" carrying the salt's seq 7. The file holds the cleaned Base64 or the decoded bytes,
// according to the flag.
TEST_F(ConfigTransferTest, AWebExportWritesTheChosenFileByTheFlag)
{
    for (const bool encoded : { true, false }) {
        SCOPED_TRACE(encoded);
        device->configEncoded = encoded;
        answer = dir.filePath(encoded ? QStringLiteral("enc.txt") : QStringLiteral("raw.txt"));
        ScriptedWeb web;
        web.replies = { readReply(true, saltKeyReply()),
            readReply(true, R"({"result":"success","data":{"param":"SGVsbG8s\r\nIGNvbmZpZw== "}})") };
        EXPECT_EQ(exportByWeb(device.get(), web.post(), false), kExportDone);
        EXPECT_EQ(
            readFile(answer), encoded ? QByteArray("SGVsbG8sIGNvbmZpZw==") : QByteArray("Hello, config"));
        ASSERT_EQ(web.sent.size(), 2);
        EXPECT_EQ(web.sent[0].second, QByteArray(R"({"data":{"type":["base_salt"]}})"));
        const QJsonObject get = bodyOf(web.sent[1].second);
        EXPECT_EQ(get.value(QStringLiteral("version")), QStringLiteral("1.0"));
        EXPECT_EQ(get.value(QStringLiteral("data"))
                      .toObject()
                      .value(QStringLiteral("base_secondary_authentication"))
                      .toObject()
                      .value(QStringLiteral("seq")),
            7);
    }
    // The dialog's caption is text 115, and its suggested name is the device name with ".txt".
    EXPECT_EQ(asked.first(), TextTable::text(115) + QStringLiteral("|cam-7.txt|Export File (*.txt)"));
}

// The request and dialog counts show where each export stopped. Key failures stop after one
// request. Get failures, HTML, an object param and a refusal stop after two with no dialog. A
// cancel or a missing folder fails after the dialog, and out.txt is never made.
TEST_F(ConfigTransferTest, AWebExportThatCannotSaveFailsAndLeavesNoFile)
{
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    struct Case {
        const char* what;
        QList<Reply> replies;
        QString answer;
        int requests;
        int dialogs;
    };
    const QByteArray good = R"({"result":"success","data":{"param":"SGVsbG8="}})";
    const QList<Case> cases = {
        { "key not answered", { Reply {} }, path, 1, 0 },
        { "key without entries", { readReply(true, R"({"data":{"Key_lists":[]}})") }, path, 1, 0 },
        { "key with HTTP 500", { readReply(false, saltKeyReply()) }, path, 1, 0 },
        { "get with HTTP 500", { readReply(true, saltKeyReply()), readReply(false, good) }, path, 2, 0 },
        { "get as HTML", { readReply(true, saltKeyReply()), readReply(true, "<html>") }, path, 2, 0 },
        { "param an object",
            { readReply(true, saltKeyReply()),
                readReply(true, R"({"result":"success","data":{"param":{}}})") },
            path, 2, 0 },
        { "refused",
            { readReply(true, saltKeyReply()), readReply(true, R"({"result":"auth_failed","data":{}})") },
            path, 2, 0 },
        { "cancelled", { readReply(true, saltKeyReply()), readReply(true, good) }, QString(), 2, 1 },
        { "folder missing", { readReply(true, saltKeyReply()), readReply(true, good) },
            dir.filePath(QStringLiteral("no/such/folder/x.txt")), 2, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        answer = c.answer;
        ScriptedWeb web;
        web.replies = c.replies;
        EXPECT_EQ(exportByWeb(device.get(), web.post(), false), kExportFailed);
        EXPECT_EQ(web.sent.size(), c.requests);
        EXPECT_EQ(asked.size(), c.dialogs);
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(ConfigTransferTest, TheFileIsWrittenThroughATemporaryOneOrInPlace)
{
    // A folder that takes no new file: the temporary file cannot be made,
    // and the file in place is written directly.
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/cam.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Without write permission on the folder, no new file can be made there, so writeExportFile
    // must fall back to writing the existing file in place.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    EXPECT_TRUE(writeExportFile(path, "new", &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("new"));
    // Write permission is restored so the temporary directory can be removed and the next check
    // runs on a writable folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A path that is a folder cannot be written: the error, nothing changed.
    EXPECT_FALSE(writeExportFile(folder, "x", &error));
    // A failed write must still say why.
    EXPECT_FALSE(error.isEmpty());
}

// The file holds a zero byte and 0xff. Unencoded, the param is the Base64 of the raw bytes.
// Encoded, the bytes go as Latin-1 text unchanged, as an encoded export wrote them. Both go to the
// ParamManagement Set path.
TEST_F(ConfigTransferTest, AWebImportSendsTheFileAsTheExportWroteIt)
{
    const QString path = dir.filePath(QStringLiteral("cam.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x00\xff\x10 cfg", 7));
    }
    device->configFilePath = path;
    for (const bool encoded : { false, true }) {
        SCOPED_TRACE(encoded);
        device->configEncoded = encoded;
        ScriptedWeb web;
        web.replies
            = { readReply(true, saltKeyReply()), readReply(true, R"({"result":"success","data":{}})") };
        EXPECT_EQ(importByWeb(device.get(), web.post(), false), kImportDone);
        ASSERT_EQ(web.sent.size(), 2);
        EXPECT_EQ(web.sent[1].first, QByteArray("/API/Maintenance/ParamManagement/Set"));
        const QJsonObject body = bodyOf(web.sent[1].second);
        EXPECT_EQ(body.value(QStringLiteral("version")), QStringLiteral("1.0"));
        const QString param
            = body.value(QStringLiteral("data")).toObject().value(QStringLiteral("param")).toString();
        EXPECT_EQ(param,
            encoded ? QString::fromLatin1(QByteArray("\x00\xff\x10 cfg", 7))
                    : QStringLiteral("AP8QIGNmZw=="));
    }
}

// The encrypted-password edition asks for "base_x_public" and sends no "version". Its sealed
// password carries cipher and peer_key texts beginning with '0', and the key reply's seq 8.
TEST_F(ConfigTransferTest, TheEncryptedPasswordEditionSendsNoVersionAndZeroPrefixedTexts)
{
    const QString path = dir.filePath(QStringLiteral("cam.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cfg");
    }
    device->configFilePath = path;
    ScriptedWeb web;
    web.replies = { readReply(true, publicKeyReply()), readReply(true, R"({"result":"success"})") };
    EXPECT_EQ(importByWeb(device.get(), web.post(), true), kImportDone);
    ASSERT_EQ(web.sent.size(), 2);
    EXPECT_EQ(web.sent[0].second, QByteArray(R"({"data":{"type":["base_x_public"]}})"));
    const QJsonObject body = bodyOf(web.sent[1].second);
    EXPECT_FALSE(body.contains(QStringLiteral("version")));
    const QJsonObject sealed
        = body.value(QStringLiteral("data")).toObject().value(QStringLiteral("base_enc_password")).toObject();
    EXPECT_TRUE(sealed.value(QStringLiteral("cipher")).toString().startsWith(QLatin1Char('0')));
    EXPECT_TRUE(sealed.value(QStringLiteral("peer_key")).toString().startsWith(QLatin1Char('0')));
    EXPECT_EQ(sealed.value(QStringLiteral("seq")), 8);

    // The export of that edition asks for the same key.
    ScriptedWeb exportWeb;
    // The "{}" Get answer has no param, so the export fails, but only after the Get, whose data
    // must carry the sealed password.
    exportWeb.replies = { readReply(true, publicKeyReply()), readReply(true, "{}") };
    EXPECT_EQ(exportByWeb(device.get(), exportWeb.post(), true), kExportFailed);
    ASSERT_EQ(exportWeb.sent.size(), 2);
    EXPECT_TRUE(bodyOf(exportWeb.sent[1].second)
                    .value(QStringLiteral("data"))
                    .toObject()
                    .contains(QStringLiteral("base_enc_password")));
}

// A missing file stops after the key request.
TEST_F(ConfigTransferTest, AnImportFailsOnAMissingFileAndOnARefusal)
{
    device->configFilePath = dir.filePath(QStringLiteral("missing.txt"));
    ScriptedWeb web;
    web.replies = { readReply(true, saltKeyReply()) };
    EXPECT_EQ(importByWeb(device.get(), web.post(), false), kImportFailed);
    EXPECT_EQ(web.sent.size(), 1) << "no Set without a file";

    const QString path = dir.filePath(QStringLiteral("cam.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cfg");
    }
    device->configFilePath = path;
    const struct {
        const char* what;
        Reply set;
        int status;
    } cases[] = {
        { "refused", readReply(true, R"({"result":"failed"})"), kImportFailed },
        { "HTTP 500", readReply(false, R"({"result":"success"})"), kImportFailed },
        { "no result", readReply(true, "{}"), kImportDone },
        { "not JSON", readReply(true, "OK"), kImportDone },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWeb w;
        w.replies = { readReply(true, saltKeyReply()), c.set };
        EXPECT_EQ(importByWeb(device.get(), w.post(), false), c.status);
    }

    // VLNet: nothing is sent for a file that is missing or does not fit.
    int calls = 0;
    // Counts the VLNet import calls. A missing file and a file one byte over the limit must both
    // fail without any call.
    auto import = [&calls](const SdkParamImportRecord&) {
        ++calls;
        return VlnetImport { 1, VLNET_ERROR_NONE };
    };
    device->configFilePath = dir.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(importByVlnet(device.get(), import), kImportFailed);
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(VLNET_PARAM_IMPORT_DATA_MAX + 1, 'x'));
    }
    device->configFilePath = big;
    EXPECT_EQ(importByVlnet(device.get(), import), kImportFailed);
    EXPECT_EQ(calls, 0);

    // Only 1 is success; an import that went out and got no answer may
    // have been taken.
    device->configFilePath = path;
    // Only a first value of 1 is success. Refusals and an import never sent fail. A lost answer
    // gives DeviceStatus::AnswerLost, because the device may have taken the import.
    const struct {
        const char* what;
        VlnetImport call;
        int status;
    } vlnetCases[] = {
        { "taken", { 1, VLNET_ERROR_NONE }, kImportDone },
        { "refused to the user", { 2, VLNET_ERROR_REFUSED }, kImportFailed },
        { "refused", { 0, VLNET_ERROR_REFUSED }, kImportFailed },
        { "never sent", { 0, VLNET_ERROR_NOT_SENT }, kImportFailed },
        { "its answer lost", { 0, VLNET_ERROR_NO_ANSWER }, DeviceStatus::AnswerLost },
    };
    for (const auto& c : vlnetCases) {
        SCOPED_TRACE(c.what);
        QByteArray name;
        EXPECT_EQ(importByVlnet(device.get(),
                      [&](const SdkParamImportRecord& r) {
                          name = QByteArray(r.name);
                          return c.call;
                      }),
            c.status);
        // The record is named from "cam.txt" without its last four characters on every call.
        EXPECT_EQ(name, QByteArray("cam"));
    }
}

TEST(ConfigTransferEdition, OnlyEdition59ProvesThePasswordByEncryptingIt)
{
    for (const int edition : { 0, 43, 59 }) {
        ShellTestOptions options;
        options.edition = edition;
        // Each edition gets an environment of its own, so the profile's flag is read as that
        // edition sets it; it holds only for 59.
        ShellTestEnv env(options);
        EXPECT_EQ(GKAppSetting::instance()->profile().devices.configTransferByEncPassword, edition == 59);
    }
}
