// The table of every write the program sends, held to the program's
// sources as a second line behind the sender (WriteSender.h, whose closed
// write entries keep a row-less write from compiling): the scan reads every
// file of the program and fails on
// - a transport's write entry named outside the write sender, however it is
//   named (a call, its address, a name taken without "&"), or named twice
//   in the sender;
// - a write through a helper that holds such an entry (`calls.set(...)`);
// - a web path that is no read outside the table, a literal in pieces
//   joined as the compiler joins them;
// - a sender call that names no row, a row named by two sender calls or by
//   none, or by one outside the row's file;
// - a VLNet, VLOnvifs or library name on no row of the transports' entries
//   (devices/TransportEntries.h, which sorts the writes from the rest for
//   the scan as for the compiler), and a web path it cannot read whole.
// Each escape is planted in a copy of the program's sources, and the scan
// has to find it there. (That every operation has rows or writes nothing is
// checked when WriteTable.cpp compiles.)
#include "devices/HttpClient.h"
#include "operations/WriteTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace test_write_table
{

namespace write_table_test
{

// The entries of VLNet, VLOnvifs and VLSDKWrapper, as their rows sort them
// (devices/TransportEntries.h): those that may change a device (the ones
// WriteEntries.h closes), and the others the program may name (logins,
// reads, searches, the libraries' own state).
struct Entries {
    QSet<QString> writes;
    QSet<QString> others;
};

const Entries& entries()
{
    static const Entries sorted = [] {
        Entries e;
#define VL_ENTRY_Writes(name) e.writes.insert(QStringLiteral(#name));
#define VL_ENTRY_Reads(name) e.others.insert(QStringLiteral(#name));
#define VL_RETURNS(name, effect) VL_ENTRY_##effect(name)
#define VL_WAITS(name, effect, ...) VL_ENTRY_##effect(name)
#define VL_CONNECTS(name, effect) VL_ENTRY_##effect(name)
#include "devices/TransportEntries.h"
#undef VL_ENTRY_Writes
#undef VL_ENTRY_Reads
        // The library's names the program uses that are no entry: its types,
        // a result, its header's name.
        e.others += { QStringLiteral("vl_json_callback"), QStringLiteral("vl_login_param"),
            QStringLiteral("vl_success"), QStringLiteral("vl_sdk_wrapper") };
        return e;
    }();
    return sorted;
}

// The write sender's calls that send (or key) a write; each names its row
// first.
const QSet<QString> kSenderCalls = { "setParam", "setParamEx", "remoteTest", "ptzControl", "importConfig",
    "setNewDevInfo", "startUpgrade", "startUpgradeEx", "startSavePassword", "onvifSetParam", "startUpdate",
    "startActivation", "post", "postData", "keyRequest", "keyUpload" };

// The files of the road below the sender that may call the keyed entries,
// and the sender itself.
const char kSenderFile[] = "operations/WriteSender.cpp";
const QSet<QString> kKeyedEntryFiles = { "devices/DeviceWeb.cpp", "devices/UploadThread.cpp" };
// Only tests may name these.
const QStringList kTestKeys = { "keyForTests", "HttpWriteKeysForTests" };

// A source without its comments, its string literals kept apart (each
// replaced by "" in the code); adjacent literals are one, as the compiler
// joins them.
struct Source {
    QString code;
    QStringList strings;
};

Source split(const QString& text)
{
    Source out;
    const int n = text.size();
    int i = 0;
    // Whether only blanks and comments stand between the last literal and
    // here.
    bool afterLiteral = false;
    const auto addLiteral = [&](const QString& literal) {
        if (afterLiteral && !out.strings.isEmpty()) {
            out.strings.last() += literal;
        } else {
            out.strings << literal;
            out.code += QStringLiteral("\"\"");
        }
        afterLiteral = true;
    };
    while (i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == '/' && next == '/') {
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '/' && next == '*') {
            const int close = text.indexOf(QStringLiteral("*/"), i + 2);
            i = close < 0 ? n : close + 2;
        } else if (c == 'R' && next == '"'
            && (i == 0 || !(text[i - 1].isLetterOrNumber() || text[i - 1] == '_'))) {
            // A raw string: R"delimiter( ... )delimiter".
            const int open = text.indexOf('(', i + 2);
            const QString end = QLatin1Char(')') + text.mid(i + 2, open - i - 2) + QLatin1Char('"');
            const int close = open < 0 ? -1 : text.indexOf(end, open + 1);
            addLiteral(close < 0 ? QString() : text.mid(open + 1, close - open - 1));
            i = close < 0 ? n : close + end.size();
        } else if (c == '"') {
            QString literal;
            ++i;
            while (i < n && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < n)
                    ++i;
                literal += text[i];
                ++i;
            }
            ++i;
            addLiteral(literal);
        } else if (c == '\'' && !(i > 0 && text[i - 1].isLetterOrNumber())) {
            // A character literal ('"' among them); a digit separator is not.
            const int close = text.indexOf('\'', i + (next == '\\' ? 3 : 2));
            out.code += QStringLiteral("' '");
            i = close < 0 ? n : close + 1;
            afterLiteral = false;
        } else {
            out.code += c;
            if (!c.isSpace())
                afterLiteral = false;
            ++i;
        }
    }
    return out;
}

// What the scan finds in one file.
struct Found {
    // Write entries named, with how often.
    std::map<std::string, int> entries;
    // Writes through a helper bound to an entry (`calls.set`).
    std::vector<std::string> helpers;
    // Keyed entries of the web road (HttpClient::postWrite, upload, a
    // WriteKey made), and the names only tests may use.
    std::vector<std::string> keyed;
    // Web paths that are no read.
    std::vector<std::string> writePaths;
    // The rows its sender calls name, and its sender calls that name none.
    std::vector<std::string> rows;
    std::vector<std::string> rowless;
    // What it could not sort.
    QStringList unknown;
};

Found scan(const QString& text)
{
    Found found;
    const Source source = split(text);
    static const QRegularExpression name(QStringLiteral(R"(\b(VLNet[A-Z]\w*|VLOnvif[A-Z]\w*|vl_\w+)\b)"));
    for (auto it = name.globalMatch(source.code); it.hasNext();) {
        const QString n = it.next().captured(1);
        if (entries().writes.contains(n))
            ++found.entries[n.toStdString()];
        else if (!entries().others.contains(n))
            found.unknown << n;
    }
    // A name a write entry is held by: a member, a variable or a parameter
    // given one (its address, the name alone, or a lambda that calls it).
    QSet<QString> held;
    for (const QString& entry : entries().writes) {
        const QRegularExpression bound(QStringLiteral(R"((\w+)\s*(?:=|\{|\()\s*&?\s*%1\b)").arg(entry));
        for (auto it = bound.globalMatch(source.code); it.hasNext();)
            held.insert(it.next().captured(1));
        const QRegularExpression lambda(
            QStringLiteral(R"((\w+)\s*=\s*\[[^\]]*\]\s*\([^)]*\)[^{;]*\{[^{}]*\b%1\b)").arg(entry));
        for (auto it = lambda.globalMatch(source.code); it.hasNext();)
            held.insert(it.next().captured(1));
    }
    // A call of such a member (`x.set(...)`), or of any member of such an
    // object (`calls.set(...)` where `calls { &VLNetSetParam }`).
    for (const QString& helper : held) {
        const QRegularExpression call(
            QStringLiteral(R"((?:(?:\.|->)\s*%1\s*\(|\b%1\s*(?:\.|->)\s*(\w+)\s*\())").arg(helper));
        for (auto it = call.globalMatch(source.code); it.hasNext();) {
            const QString member = it.next().captured(1);
            found.helpers.push_back(member.isEmpty() ? helper.toStdString() : member.toStdString());
        }
    }
    static const QRegularExpression keyed(QStringLiteral(
        R"(\bpostWrite\s*\(|(?:\.|->)\s*upload\s*\(|\bWriteKey\s*\(|\b(keyForTests|HttpWriteKeysForTests)\b)"));
    for (auto it = keyed.globalMatch(source.code); it.hasNext();)
        found.keyed.push_back(it.next().captured(0).toStdString());
    static const QRegularExpression sender(QStringLiteral(
        R"(\bWriteSender\s*::\s*(\w+)\b(\s*\(\s*(?:WriteTable\s*::\s*)?Write\s*::\s*(\w+))?)"));
    for (auto it = sender.globalMatch(source.code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!kSenderCalls.contains(m.captured(1)))
            continue;
        if (m.captured(3).isEmpty())
            found.rowless.push_back(m.captured(0).toStdString());
        else
            found.rows.push_back(m.captured(3).toStdString());
    }
    // A web path: the literal up to its body, whole, or the scan cannot tell
    // what it sends.
    static const QRegularExpression path(QStringLiteral(R"(^/?API/\w+(/\w+)+$)"));
    for (const QString& literal : source.strings) {
        if (!literal.startsWith(QLatin1String("API/")) && !literal.startsWith(QLatin1String("/API/")))
            continue;
        const QString request
            = literal.left(literal.indexOf('{') < 0 ? literal.size() : literal.indexOf('{'));
        if (!path.match(request).hasMatch()) {
            found.unknown << literal;
            continue;
        }
        QByteArray absolute = request.toLatin1();
        if (!absolute.startsWith('/'))
            absolute.prepend('/');
        if (!HttpClient::mayRepeat(absolute))
            found.writePaths.push_back(request.toStdString());
    }
    return found;
}

// scan() of a file's text, once per text: the planted copies differ from
// the program in one file, and a whole scan of each copy for every finding
// took most of this program's time (a minute and more on a busy machine
// under a sanitizer). The scan is a function of the text alone.
const Found& scanOnce(const QString& text)
{
    static std::map<QString, Found> scanned;
    auto at = scanned.find(text);
    if (at == scanned.end())
        at = scanned.emplace(text, scan(text)).first;
    return at->second;
}

// The files of the program (app/): no tests, no benchmarks, not the table
// (its rows among them) nor the closed entries and the transports' rows,
// not the client below the road, and not the link's wrappers of the library
// calls (their every call is the call a site of the program makes,
// devices/DeviceIo.h).
QStringList programFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(
        root, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(root).relativeFilePath(it.next());
        const QStringList parts = relative.split(QLatin1Char('/'));
        if (parts.contains(QStringLiteral("tests")) || parts.contains(QStringLiteral("bench")))
            continue;
        if (relative.startsWith(QLatin1String("operations/WriteTable."))
            || relative == QLatin1String("operations/WriteRows.h")
            || relative == QLatin1String("operations/WriteEntries.h")
            || relative == QLatin1String("devices/TransportEntries.h")
            || relative.startsWith(QLatin1String("devices/HttpClient."))
            || relative == QLatin1String("devices/TransportCalls.cpp"))
            continue;
        files << relative;
    }
    files.sort();
    return files;
}

// What the scan holds against the program under `root`, one line each.
std::vector<std::string> escapesUnder(const QString& root)
{
    std::vector<std::string> escapes;
    std::map<std::string, std::vector<std::string>> rowFiles; // row, the files of its sender calls
    const QStringList files = programFiles(root);
    if (files.isEmpty())
        escapes.push_back("no program file under " + root.toStdString());
    for (const QString& file : files) {
        QFile f(root + QLatin1Char('/') + file);
        if (!f.open(QIODevice::ReadOnly)) {
            escapes.push_back(file.toStdString() + ": not readable");
            continue;
        }
        const std::string at = file.toStdString() + ": ";
        const Found& found = scanOnce(QString::fromUtf8(f.readAll()));
        const bool sender = file == QLatin1String(kSenderFile);
        for (const auto& [entry, count] : found.entries) {
            if (!sender)
                escapes.push_back(at + entry + ": a write entry named outside the write sender");
            else if (count > 1)
                escapes.push_back(at + entry + ": named " + std::to_string(count) + " times in the sender");
        }
        for (const std::string& helper : found.helpers)
            escapes.push_back(at + helper + "(...): a write through a helper that holds a write entry");
        for (const std::string& k : found.keyed) {
            const bool keyMaker = sender && k.find("WriteKey") != std::string::npos;
            const bool road = kKeyedEntryFiles.contains(file) && k.find("WriteKey") == std::string::npos
                && k.find("Tests") == std::string::npos;
            const bool testKey = k.find("Tests") != std::string::npos
                && (file == QLatin1String("operations/WriteSender.h") || sender);
            if (!keyMaker && !road && !testKey)
                escapes.push_back(at + k + ": a keyed write entry outside the road below the sender");
        }
        for (const std::string& p : found.writePaths)
            escapes.push_back(at + p + ": a web path that is no read, outside the write table");
        // The sender's own definitions name no row.
        for (const std::string& r : found.rowless)
            if (!sender)
                escapes.push_back(at + r + ": a sender call that names no row");
        for (const std::string& r : found.rows)
            rowFiles[r].push_back(file.toStdString());
        for (const QString& u : found.unknown)
            escapes.push_back(at + u.toStdString()
                + ": a name the scan does not know as a read or a write, or a web path not written whole");
    }
    for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row) {
        const std::string name = WriteTable::nameOf(row->write);
        const auto named = rowFiles.find(name);
        if (named == rowFiles.end()) {
            escapes.push_back(name + ": no sender call names the row");
            continue;
        }
        if (named->second.size() != 1)
            escapes.push_back(name + ": named by " + std::to_string(named->second.size()) + " sender calls");
        for (const std::string& file : named->second)
            if (file != row->file)
                escapes.push_back(name + ": named in " + file + ", not in its file " + row->file);
        rowFiles.erase(named);
    }
    for (const auto& [name, files] : rowFiles)
        escapes.push_back(name + ": a sender call names a row the table has not");
    return escapes;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

TEST(WriteTable, EveryWriteOfTheProgramGoesOutThroughItsRowsOwnSenderCall)
{
    const std::vector<std::string> escapes = escapesUnder(QStringLiteral(VL_APP_SOURCE_DIR));
    EXPECT_TRUE(escapes.empty()) << joined(escapes);
}

// The program's sources copied, one escape planted in one file, and the
// scan run on the copy: it finds what was planted.
class PlantedEscape : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_copy.isValid());
        const QString root = QStringLiteral(VL_APP_SOURCE_DIR);
        for (const QString& file : programFiles(root)) {
            const QString to = m_copy.filePath(file);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
            ASSERT_TRUE(QFile::copy(root + QLatin1Char('/') + file, to)) << file.toStdString();
        }
        ASSERT_EQ(escapesUnder(m_copy.path()), std::vector<std::string> {}) << "the copy as it is";
    }

    // `file`'s text in the copy with `code` added at its end (or, with
    // `replace`, `code` in place of the first `replace`).
    void plant(const QString& file, const QString& code, const QString& replace = QString())
    {
        QFile f(m_copy.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        if (replace.isEmpty()) {
            text += QLatin1Char('\n') + code + QLatin1Char('\n');
        } else {
            const int at = text.indexOf(replace);
            ASSERT_GE(at, 0) << replace.toStdString() << " not in " << file.toStdString();
            text.replace(at, replace.size(), code);
        }
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // The scan's lines on the copy that hold `what`.
    std::vector<std::string> findings(const std::string& what)
    {
        std::vector<std::string> lines;
        for (const std::string& line : escapesUnder(m_copy.path()))
            if (line.find(what) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    QTemporaryDir m_copy;
};

TEST_F(PlantedEscape, ASecondWriteCallInAFileThatHasOne)
{
    // A second VLNetSetParam in the one file that may call it ...
    plant(QString::fromLatin1(kSenderFile),
        QStringLiteral("int resetAgain(int h, const VLNET_SET_PARAM& r) { return VLNetSetParam(h, &r); }"));
    EXPECT_EQ(findings("VLNetSetParam: named 2 times in the sender").size(), 1u) << joined(findings(""));
    // ... and a second sender call of a row in the row's own file.
    plant(QStringLiteral("operations/restore/RestoreDefaultsWorkers.cpp"),
        QStringLiteral("int again(int h, const VLNET_SET_PARAM& r) { return "
                       "WriteSender::setParam(WriteTable::Write::SdkDefaults, h, r).result; }"));
    EXPECT_EQ(findings("SdkDefaults: named by 2 sender calls").size(), 1u) << joined(findings(""));
    // ... or one that names no row at all.
    plant(QStringLiteral("operations/restore/RestoreDefaultsWorkers.cpp"),
        QStringLiteral("int any(WriteTable::Write w, int h, const VLNET_SET_PARAM& r) { return "
                       "WriteSender::setParam(w, h, r).result; }"));
    EXPECT_EQ(findings("a sender call that names no row").size(), 1u) << joined(findings(""));
}

TEST_F(PlantedEscape, AWriteThroughAHelper)
{
    plant(QStringLiteral("operations/maintenance/DateTimeWorker.cpp"),
        QStringLiteral("struct Calls { int(VLNET_CALL* set)(int, const VLNET_SET_PARAM*); };\n"
                       "const Calls calls { &VLNetSetParam };\n"
                       "int viaHelper(int h, const VLNET_SET_PARAM& r) { return calls.set(h, &r); }"));
    EXPECT_EQ(findings("set(...): a write through a helper").size(), 1u) << joined(findings(""));
    EXPECT_EQ(findings("DateTimeWorker.cpp: VLNetSetParam: a write entry named outside").size(), 1u);
    // A helper given its entry by a lambda.
    plant(QStringLiteral("operations/network/NetworkSettings.cpp"),
        QStringLiteral("void viaLambda(int h, VLONVIF_SET_PARAM& p) {\n"
                       "    struct { std::function<int(int)> send; } calls;\n"
                       "    calls.send = [&p](int handle) { return VLOnvifSetParam(handle, &p); };\n"
                       "    calls.send(h);\n}"));
    EXPECT_EQ(findings("send(...): a write through a helper").size(), 1u) << joined(findings(""));
}

TEST_F(PlantedEscape, ALibraryFunctionTakenWithoutItsAmpersand)
{
    plant(QStringLiteral("operations/maintenance/ActivationWorkers.cpp"),
        QStringLiteral("multicast_handle* (*const kStart)(const char*, vl_json_callback, void*) = "
                       "vl_start_multi_update;"));
    EXPECT_EQ(
        findings("ActivationWorkers.cpp: vl_start_multi_update: a write entry named outside").size(), 1u)
        << joined(findings(""));
}

TEST_F(PlantedEscape, APathWrittenAsTwoAdjacentLiterals)
{
    plant(QStringLiteral("operations/transfer/DialogPassword.cpp"),
        QStringLiteral("const QByteArray kPieces = QByteArrayLiteral(\"/API/SystemConfig/\" \"User/Set\");"));
    EXPECT_EQ(
        findings("DialogPassword.cpp: /API/SystemConfig/User/Set: a web path that is no read").size(), 1u)
        << joined(findings(""));
    // A comment between the pieces joins them all the same.
    plant(QStringLiteral("operations/transfer/DialogPassword.cpp"),
        QStringLiteral("const char* const kSplit = \"/API/Maintenance/\" /* the reset */ \"Reset/Set\";"));
    EXPECT_EQ(findings("/API/Maintenance/Reset/Set: a web path that is no read").size(), 1u)
        << joined(findings(""));
}

TEST_F(PlantedEscape, AKeyedWriteOutsideTheRoadAndARowNamedElsewhere)
{
    plant(QStringLiteral("pages/FirstPassword.cpp"),
        QStringLiteral("bool direct(HttpClient& c, const QByteArray& o) { return c.postWrite("
                       "WriteSender::keyForTests(WriteTable::Write::FirstPasswordByWeb), o, \"{}\"); }"));
    EXPECT_EQ(findings("FirstPassword.cpp: postWrite(: a keyed write entry outside the road").size(), 1u)
        << joined(findings(""));
    EXPECT_EQ(findings("FirstPassword.cpp: keyForTests: a keyed write entry").size(), 1u);
    // The row's sender call moved out of its file.
    plant(QStringLiteral("pages/FirstPassword.cpp"), QStringLiteral("RowMovedAway"),
        QStringLiteral("WriteTable::Write::FirstPasswordByVlnet"));
    plant(QStringLiteral("pages/ui/LoginFrame.cpp"),
        QStringLiteral("int moved(const VLNET_SAVE_PASSWORD& r) { return "
                       "WriteSender::startSavePassword(WriteTable::Write::FirstPasswordByVlnet, r); }"));
    EXPECT_EQ(findings("FirstPasswordByVlnet: named in pages/ui/LoginFrame.cpp, not in its file").size(), 1u)
        << joined(findings(""));
}

TEST_F(PlantedEscape, AWriteOfAnEntryThatOnceWasOnNoList)
{
    // A face parameter text, a check word, a tunnel that carries whatever
    // it is given: writes, each named outside the sender.
    plant(QStringLiteral("pages/ui/DeviceConfig.cpp"),
        QStringLiteral("int faceText(int c, const VLNET_ALARM_PARAM_JSON& p) { return "
                       "VLNetSendAlarmParamJson(c, &p); }\n"
                       "int check(int h) { return VLNetSetEvenCheck(h, 1); }\n"
                       "int tunnel(const VLNET_P2P_TUNNEL_START& s) { return VLNetStartP2PTunnel(&s); }"));
    for (const char* entry : { "VLNetSendAlarmParamJson", "VLNetSetEvenCheck", "VLNetStartP2PTunnel" }) {
        EXPECT_EQ(
            findings(std::string("DeviceConfig.cpp: ") + entry + ": a write entry named outside").size(), 1u)
            << joined(findings(""));
    }
}

// The scan itself, on small sources: what it takes for a write, what it
// lets pass, and what it cannot sort.
TEST(WriteTable, TheScanTellsWritesFromReadsAsTheSourceSpellsThem)
{
    const struct Case {
        const char* what;
        const char* source;
        std::map<std::string, int> entries;
        int helpers;
        std::vector<std::string> paths;
        std::vector<std::string> rows;
        int rowless;
        int unknown;
    } cases[] = {
        { "a VLNet write called", "int r = VLNetSetParam(handle, &set);", { { "VLNetSetParam", 1 } }, 0, {},
            {}, 0, 0 },
        { "the same write twice", "VLNetSetParam(h, &a); VLNetSetParam(h, &b);", { { "VLNetSetParam", 2 } },
            0, {}, {}, 0, 0 },
        { "a write taken by its address and called", "calls.set = &VLNetSetParam; calls.set(h, &s);",
            { { "VLNetSetParam", 1 } }, 1, {}, {}, 0, 0 },
        { "a library write taken without &", "Start s = vl_start_multi_update;",
            { { "vl_start_multi_update", 1 } }, 0, {}, {}, 0, 0 },
        { "a read and a login", "VLNetQueryParamEx(h, &q); VLNetConnectionStartEx(&start);", {}, 0, {}, {}, 0,
            0 },
        { "a write in a comment", "// VLNetSetParam(handle, &set) is not called here\nint x;", {}, 0, {}, {},
            0, 0 },
        { "a write in a block comment", "/* VLNetRemoteTest(h, &r); */", {}, 0, {}, {}, 0, 0 },
        { "a write named in a text", "log(\"VLNetRemoteTest refused\");", {}, 0, {}, {}, 0, 0 },
        { "a call the scan does not know", "VLNetFormatDisk(handle);", {}, 0, {}, {}, 0, 1 },
        { "a web write", "post(QByteArrayLiteral(\"/API/ChannelConfig/OSD/Set\"), body);", {}, 0,
            { "/API/ChannelConfig/OSD/Set" }, {}, 0, 0 },
        { "a web write without its slash", "flowRequest(\"API/FirstLogin/Password/Set\", body);", {}, 0,
            { "API/FirstLogin/Password/Set" }, {}, 0, 0 },
        { "a web write with its body", "post(\"/API/Maintenance/Reset/Set{\\\"data\\\":{}}\");", {}, 0,
            { "/API/Maintenance/Reset/Set" }, {}, 0, 0 },
        { "a web write in two literals", "post(\"/API/Maintenance/\"\n    \"Reset/Set\");", {}, 0,
            { "/API/Maintenance/Reset/Set" }, {}, 0, 0 },
        { "two literals apart", "f(\"/API/Maintenance/Reset/Get\", \"Set\");", {}, 0, {}, {}, 0, 0 },
        { "a web read", "post(\"/API/ChannelConfig/OSD/Get\", body);", {}, 0, {}, {}, 0, 0 },
        { "the logout", "post(\"/API/Web/Logout\");", {}, 0, {}, {}, 0, 0 },
        { "a key request with its body",
            "post(\"/API/Maintenance/TransKey/Get{\\\"data\\\":{\\\"type\\\":[\\\"base_salt\\\"]}}\");", {},
            0, {}, {}, 0, 0 },
        { "a path made of pieces", "QByteArray(\"/API/StreamConfig/\") + name + \"/Set\";", {}, 0, {}, {}, 0,
            1 },
        { "a web write in a comment", "// sends \"/API/SystemConfig/User/Set\"\nint y;", {}, 0, {}, {}, 0,
            0 },
        { "a raw text holding a quote", "const char* t = R\"(a \" b)\"; VLNetSetParamEx(h, &r);",
            { { "VLNetSetParamEx", 1 } }, 0, {}, {}, 0, 0 },
        { "a quote as a character", "if (c == '\"') VLOnvifSetParam(h, &s);", { { "VLOnvifSetParam", 1 } }, 0,
            {}, {}, 0, 0 },
        { "a sender call naming its row", "WriteSender::setParam(WriteTable::Write::OsdByVlnet, h, r);", {},
            0, {}, { "OsdByVlnet" }, 0, 0 },
        { "a sender call naming its row short", "WriteSender::post(Write::OsdByWeb, run, body);", {}, 0, {},
            { "OsdByWeb" }, 0, 0 },
        { "a sender call naming none", "WriteSender::post(write, run, body);", {}, 0, {}, {}, 1, 0 },
        { "a sender call taken by its address", "auto f = &WriteSender::setParam;", {}, 0, {}, {}, 1, 0 },
        { "settling names no row", "WriteSender::settle(answer, 1, 0);", {}, 0, {}, {}, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Found found = scan(QString::fromUtf8(c.source));
        EXPECT_EQ(found.entries, c.entries);
        EXPECT_EQ(int(found.helpers.size()), c.helpers);
        EXPECT_EQ(found.writePaths, c.paths);
        EXPECT_EQ(found.rows, c.rows);
        EXPECT_EQ(int(found.rowless.size()), c.rowless);
        EXPECT_EQ(found.unknown.size(), c.unknown) << found.unknown.join(QLatin1Char(' ')).toStdString();
    }
}

// The sender's entries are the transports' writes: each call a row names
// is an entry its row sorts as one (devices/TransportEntries.h), and no
// entry is both.
TEST(WriteTable, EachCallOfTheTableIsAWriteOfTheTransportsRows)
{
    for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row) {
        if (row->transport == WriteTable::Transport::Web)
            continue;
        const QString entry = QLatin1String(WriteTable::nameOf(row->call));
        EXPECT_TRUE(entries().writes.contains(entry))
            << WriteTable::nameOf(row->write) << ": " << entry.toStdString();
    }
    EXPECT_TRUE((entries().writes & entries().others).isEmpty());
    EXPECT_GT(entries().writes.size(), 30);
    EXPECT_GT(entries().others.size(), 80);
}

TEST(WriteTable, EachOperationWritesThroughItsRowsOrWritesNothing)
{
    for (int code = 0; code < DeviceInfo::OperationEnd; ++code) {
        if (code == 12 || code == 28)
            continue;
        SCOPED_TRACE(code);
        EXPECT_NE(WriteTable::countOf(code) > 0, WriteTable::writesNothing(code));
    }
    for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row) {
        SCOPED_TRACE(WriteTable::nameOf(row->write));
        EXPECT_EQ(&WriteTable::row(row->write), row);
        EXPECT_EQ(WriteTable::transportOf(row->call), row->transport);
        // An operation's row says what its row shows either way.
        if (row->page == WriteTable::Page::None) {
            EXPECT_NE(row->taken, DeviceStatus::None);
            EXPECT_NE(row->failed, DeviceStatus::None);
            EXPECT_NE(row->taken, row->failed);
        }
    }
    // One web path, one spelling: the table's, with its "/".
    std::set<std::string> paths;
    for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row)
        if (row->path)
            paths.insert(row->path);
    for (const std::string& path : paths)
        EXPECT_EQ(path.rfind("/API/", 0), 0u) << path;
}

} // namespace write_table_test

} // namespace test_write_table
