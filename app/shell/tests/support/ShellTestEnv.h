#pragma once
// For tests of anything that reads the settings or the language table: a
// GKAppSetting on a temporary data folder, with a settings file for the
// edition the test chooses, and the shipped language file loaded. libcurl's
// process-wide state is set up as the program's start-up sets it up before
// any HTTP client is made (HttpClient::globalInit; left to the process's
// end): a web request of a test or a bench takes the program's road, a
// thread's reads over its kept connections, where without it each read
// would have a connection of its own.
//
//   ShellTestEnv env;                       // edition 0, English texts
//   ShellTestEnv env({/*edition*/ 65});     // edition 65
//   ShellTestEnv::Options o; o.edition = 43; o.curpro = 1; ShellTestEnv env(o);
//   GKAppSetting::instance() == env.settings(); TextTable::text(4) == "OK"
//
// The destructor deletes the settings object and frees the language table.
// Link the target vl_shell_test_env; a QCoreApplication (or QApplication)
// must exist (KIND gtest-qt).
#include "devices/HttpClient.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "support/build_paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

// What the settings file of a ShellTestEnv says.
struct ShellTestOptions {
    int edition = 0;
    // The language files the settings file lists, in order.
    QStringList languageFiles { QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml") };
    int cursel = 0; // position in languageFiles; -1 leaves the attribute out
    int curpro = 0; // configured protocol; -1 leaves the protocol element out
    QString passwordHex; // edition 65: a <Password> element when not empty
    bool loadLanguage = true;
    // The data folder (its config.xml written anew); empty: a fresh one of
    // its own. A test that starts a second process gives it the first's.
    QString dataDir;
};

class ShellTestEnv
{
public:
    using Options = ShellTestOptions;

    explicit ShellTestEnv(const Options& options = Options())
    {
        const QString data
            = options.dataDir.isEmpty() ? m_dir.path() + QStringLiteral("/data") : options.dataDir;
        QDir().mkpath(data);
        QFile file(data + QStringLiteral("/config.xml"));
        if (file.open(QIODevice::WriteOnly))
            file.write(configText(options));
        file.close();
        m_settings = GKAppSetting::createTempInstance(data, programDir());
        m_settings->loadConfig();
        if (options.loadLanguage)
            m_settings->loadLanguage();
        HttpClient::globalInit();
    }

    ~ShellTestEnv()
    {
        TextTable::free();
        GKAppSetting::resetInstance();
    }

    ShellTestEnv(const ShellTestEnv&) = delete;
    ShellTestEnv& operator=(const ShellTestEnv&) = delete;

    GKAppSetting* settings() const { return m_settings; }
    QString dataDir() const { return m_settings->dataDir(); }
    QString tempDir() const { return m_dir.path(); }

    // The last `count` lines of the program's session log that contain
    // `filter` (all lines for an empty one): what a failed wait prints, so
    // that it says what the program did rather than only that it did not end.
    QString logTail(const QString& filter = QString(), int count = 40) const
    {
        QFile file(m_settings->logFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("(no session log at %1)").arg(file.fileName());
        QStringList kept;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (filter.isEmpty() || line.contains(filter))
                kept << line;
        return kept.mid(qMax(0, kept.size() - count)).join(QLatin1Char('\n'));
    }

    // The folder with the shipped data files (config.xml, Language/): the
    // build's bin folder.
    static QString programDir()
    {
        const QString fromEnv = qEnvironmentVariable("VL_BUILD_BIN");
        return fromEnv.isEmpty() ? QString::fromUtf8(vltest::builtBinDir()) : fromEnv;
    }

    // The language files the shipped settings file lists, in its order: the
    // list of an installed program (ENU.xml first, CHS.xml second).
    static QStringList shippedLanguageList()
    {
        QStringList names;
        QFile file(programDir() + QStringLiteral("/config.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return names;
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement
                && xml.attributes().hasAttribute(QLatin1String("name")))
                names << xml.attributes().value(QLatin1String("name")).toString();
        }
        return names;
    }

    // A settings file in the shipped layout.
    static QByteArray configText(const Options& o)
    {
        QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n    <Language>\n";
        if (o.cursel >= 0)
            text += "        <Current cursel=\"" + QByteArray::number(o.cursel) + "\"/>\n";
        for (const QString& f : o.languageFiles)
            text += "        <File name=\"" + f.toUtf8() + "\"/>\n";
        text += "    </Language>\n    <Company>" + QByteArray::number(o.edition) + "</Company>\n";
        text += "    <Version>1.0.0</Version>\n";
        if (!o.passwordHex.isEmpty())
            text += "    <Password>" + o.passwordHex.toLatin1() + "</Password>\n";
        if (o.curpro >= 0)
            text += "    <Protocol curpro=\"" + QByteArray::number(o.curpro) + "\"/>\n";
        text += "</Config>\n";
        return text;
    }

private:
    QTemporaryDir m_dir;
    GKAppSetting* m_settings = nullptr;
};
