// The table of every write the program sends, held to the program's
// sources: each write call and each web path that is no read, in each file
// of the program, is a site of a row, and each row's site is in its file;
// a VLNet, VLOnvifs or library call the table's scan does not know as a
// read or a write fails it, so that a new one is looked at. (That every
// operation has rows or writes nothing is checked when WriteTable.cpp
// compiles.)
#include "devices/HttpClient.h"
#include "operations/WriteTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>

namespace write_table_test
{

// The calls of VLNet, VLOnvifs and VLSDKWrapper the program may make, as
// the scan sorts them: those that may change a device, and the others
// (logins, reads, searches, the libraries' own state).
const QSet<QString> kWriteCalls = { "VLNetPTZControl", "VLNetRemoteParamImportNew", "VLNetRemoteTest",
    "VLNetRemoteTestEx", "VLNetSetNewDevInfoEx", "VLNetSetParam", "VLNetSetParamEx",
    "VLNetStartRemoteUpgrade", "VLNetStartRemoteUpgradeEx", "VLNetStartSavePasword", "VLOnvifSetParam",
    "vl_start_multi_activate", "vl_start_multi_update" };
const QSet<QString> kOtherCalls = { "VLNetConnectionStartEx", "VLNetConnectionStop", "VLNetExportBackupNew",
    "VLNetGetDevInfo", "VLNetGetLastError", "VLNetInit", "VLNetQueryParam", "VLNetQueryParamEx",
    "VLNetRelease", "VLNetSearchDev", "VLNetSearchDevPoint2Point", "VLNetSetEncription",
    // Ends the SDK's own upload job.
    "VLNetStopRemoteUpgrade", "VLOnvifConnectionStart", "VLOnvifConnectionStop", "VLOnvifGetLastError",
    "VLOnvifInit", "VLOnvifQueryParamEx", "VLOnvifRelease", "VLOnvifSearchDevStart", "VLOnvifSearchDevStop",
    "VLOnvifSetSearchTimeout", "vl_create_device", "vl_destroy_device", "vl_device_login_ex",
    "vl_device_logout", "vl_get_device_type", "vl_search_device", "vl_start_multi_search",
    "vl_stop_multi_search", "vl_stop_multi_activate", "vl_stop_multi_update" };

// A source without its comments, its string literals kept apart (each
// replaced by "" in the code).
struct Source {
    QString code;
    QStringList strings;
};

Source split(const QString& text)
{
    Source out;
    const int n = text.size();
    int i = 0;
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
            out.strings << (close < 0 ? QString() : text.mid(open + 1, close - open - 1));
            out.code += QStringLiteral("\"\"");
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
            out.strings << literal;
            out.code += QStringLiteral("\"\"");
        } else if (c == '\'' && !(i > 0 && text[i - 1].isLetterOrNumber())) {
            // A character literal ('"' among them); a digit separator is not.
            const int close = text.indexOf('\'', i + (next == '\\' ? 3 : 2));
            out.code += QStringLiteral("' '");
            i = close < 0 ? n : close + 1;
        } else {
            out.code += c;
            ++i;
        }
    }
    return out;
}

// What the scan finds in one file: the write sites (the call or the path),
// and what it could not sort.
struct Found {
    std::set<std::string> sites;
    QStringList unknown;
};

Found scan(const QString& text)
{
    Found found;
    const Source source = split(text);
    static const QRegularExpression sdkCall(
        QStringLiteral(R"(\b(VLNet[A-Z]\w*|VLOnvif[A-Z]\w*)\b|\b(vl_\w+)\s*\(|&\s*(vl_\w+))"));
    for (auto it = sdkCall.globalMatch(source.code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString name = m.captured(1);
        if (name.isEmpty())
            name = m.captured(2);
        if (name.isEmpty())
            name = m.captured(3);
        if (kWriteCalls.contains(name))
            found.sites.insert(name.toStdString());
        else if (!kOtherCalls.contains(name))
            found.unknown << name;
    }
    static const QRegularExpression upload(QStringLiteral(R"((\.|->)\s*upload\s*\()"));
    if (upload.match(source.code).hasMatch())
        found.sites.insert("upload");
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
            found.sites.insert(request.toStdString());
    }
    return found;
}

// The files of the program (app/): no tests, no benchmarks, not the table,
// and not the link's wrappers of the library calls (their every call is the
// call a site of the program makes, devices/DeviceIo.h).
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
            || relative == QLatin1String("devices/TransportCalls.cpp"))
            continue;
        files << relative;
    }
    return files;
}

using SiteKey = std::pair<std::string, std::string>; // file, request

TEST(WriteTable, EveryWriteOfTheProgramHasItsRowAndEveryRowItsWrite)
{
    const QString root = QStringLiteral(VL_APP_SOURCE_DIR);
    std::set<SiteKey> inSources;
    for (const QString& file : programFiles(root)) {
        QFile f(root + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const Found found = scan(QString::fromUtf8(f.readAll()));
        for (const QString& unknown : found.unknown)
            ADD_FAILURE() << file.toStdString() << ": " << unknown.toStdString()
                          << ": a call the table's scan does not know as a read or a write, or a web path "
                             "not written whole";
        for (const std::string& site : found.sites)
            inSources.insert({ file.toStdString(), site });
    }
    ASSERT_FALSE(inSources.empty()) << "no write found under " << root.toStdString();

    std::set<SiteKey> inTable;
    for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row) {
        for (const WriteTable::Site& site : { row->site, row->alsoAt }) {
            if (!site.file)
                continue;
            const SiteKey key { site.file, site.request };
            inTable.insert(key);
            EXPECT_TRUE(inSources.count(key))
                << WriteTable::nameOf(row->write) << ": " << site.file << " sends no " << site.request;
        }
    }
    for (const SiteKey& key : inSources)
        EXPECT_TRUE(inTable.count(key))
            << key.first << " sends " << key.second << ", a write without its row";
}

// The scan itself, on small sources: what it takes for a write, what it
// lets pass, and what it cannot sort.
TEST(WriteTable, TheScanTellsWritesFromReadsAsTheSourceSpellsThem)
{
    const struct Case {
        const char* what;
        const char* source;
        std::set<std::string> sites;
        int unknown;
    } cases[] = {
        { "a VLNet write called", "int r = VLNetSetParam(handle, &set);", { "VLNetSetParam" }, 0 },
        { "a write taken by its address", "calls.set = &VLNetSetParam;", { "VLNetSetParam" }, 0 },
        { "a library write", "h = vl_start_multi_update(request, &callback, this);",
            { "vl_start_multi_update" }, 0 },
        { "a read and a login", "VLNetQueryParamEx(h, &q); VLNetConnectionStartEx(&start);", {}, 0 },
        { "a write in a comment", "// VLNetSetParam(handle, &set) is not called here\nint x;", {}, 0 },
        { "a write in a block comment", "/* VLNetRemoteTest(h, &r); */", {}, 0 },
        { "a write named in a text", "log(\"VLNetRemoteTest refused\");", {}, 0 },
        { "a call the scan does not know", "VLNetFormatDisk(handle);", {}, 1 },
        { "a web write", "run.post(QByteArrayLiteral(\"/API/ChannelConfig/OSD/Set\"), body);",
            { "/API/ChannelConfig/OSD/Set" }, 0 },
        { "a web write without its slash", "flowRequest(\"API/FirstLogin/Password/Set\", body);",
            { "API/FirstLogin/Password/Set" }, 0 },
        { "a web write with its body", "post(\"/API/Maintenance/Reset/Set{\\\"data\\\":{}}\");",
            { "/API/Maintenance/Reset/Set" }, 0 },
        { "a web read", "post(\"/API/ChannelConfig/OSD/Get\", body);", {}, 0 },
        { "the logout", "post(\"/API/Web/Logout\");", {}, 0 },
        { "a key request with its body",
            "post(\"/API/Maintenance/TransKey/Get{\\\"data\\\":{\\\"type\\\":[\\\"base_salt\\\"]}}\");", {},
            0 },
        { "a path made of pieces", "QByteArray(\"/API/StreamConfig/\") + name + \"/Set\";", {}, 1 },
        { "a web write in a comment", "// sends \"/API/SystemConfig/User/Set\"\nint y;", {}, 0 },
        { "an upload", "const bool ok = m_client.upload(url, token, name, data, n, 16);", { "upload" }, 0 },
        { "a raw text holding a quote", "const char* t = R\"(a \" b)\"; VLNetSetParamEx(h, &r);",
            { "VLNetSetParamEx" }, 0 },
        { "a quote as a character", "if (c == '\"') VLOnvifSetParam(h, &s);", { "VLOnvifSetParam" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Found found = scan(QString::fromUtf8(c.source));
        EXPECT_EQ(found.sites, c.sites);
        EXPECT_EQ(found.unknown.size(), c.unknown) << found.unknown.join(QLatin1Char(' ')).toStdString();
    }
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
        // An operation's row says what its row shows either way.
        if (row->page == WriteTable::Page::None) {
            EXPECT_NE(row->taken, DeviceStatus::None);
            EXPECT_NE(row->failed, DeviceStatus::None);
            EXPECT_NE(row->taken, row->failed);
        }
    }
}

} // namespace write_table_test
