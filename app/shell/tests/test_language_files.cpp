// The shipped data files: every language file the program knows ships, each
// holds every text the program asks for in a form the code can compose with,
// edition files are their language's file with only their editions' own
// texts changed, and the shipped settings file lists every language file.
#include "LanguageFileCheck.h"
#include "ShellTestEnv.h"
#include "shell/LanguageSources.h"
#include "shell/LanguageTables.h"
#include "shell/TextTable.h"
#include "shell/edition/EditionProfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace
{

QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("VL_SOURCE_DIR");
    return fromEnv.isEmpty() ? QString::fromUtf8(vltest::builtSourceDir()) : fromEnv;
}

// The language files as written by people (LanguageSources.h).
QString sourceLanguageDir()
{
    return sourceDir() + QStringLiteral("/app/resources/Language");
}

// The language files as they ship: in the program's folder.
QString shippedLanguageDir()
{
    return ShellTestEnv::programDir() + QStringLiteral("/Language");
}

QStringList shippedLanguageFiles()
{
    return QDir(shippedLanguageDir())
        .entryList(QStringList { QStringLiteral("*.xml") }, QDir::Files, QDir::Name);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

LanguageFileCheck::Reference english()
{
    return LanguageFileCheck::reference(bytesOf(sourceLanguageDir() + QStringLiteral("/ENU.xml")));
}

// The number of texts of the English file: every language has as many.
int textCount()
{
    return english().ids.size();
}

// The text numbers that program code asks for with a literal number.
QSet<int> textNumbersUsedByTheCode()
{
    QSet<int> used;
    const QRegularExpression call(QStringLiteral("TextTable::text\\(\\s*(\\d+)\\s*\\)"));
    QDirIterator it(sourceDir() + QStringLiteral("/app"), QStringList { "*.cpp", "*.h" }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/tests/")))
            continue; // tests may ask for numbers beyond the table on purpose
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString code = QString::fromUtf8(f.readAll());
        auto m = call.globalMatch(code);
        while (m.hasNext())
            used.insert(m.next().captured(1).toInt());
    }
    return used;
}

} // namespace

TEST(LanguageFiles, EveryShippedFileHoldsAllTextsInOrder)
{
    const QStringList files = shippedLanguageFiles();
    const int count = textCount();
    ASSERT_TRUE(files.contains(QStringLiteral("ENU.xml")));
    ASSERT_TRUE(files.contains(QStringLiteral("CHS.xml")));
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = shippedLanguageDir() + '/' + name;
        ASSERT_TRUE(TextTable::load(path));
        ASSERT_GE(TextTable::count(), count);
        for (int id = 0; id < count; ++id)
            EXPECT_FALSE(TextTable::text(id).trimmed().isEmpty()) << "text " << id;

        // The id attributes, kept for people, agree with the positions, and
        // the file parses to its end.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        int position = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("string")) {
                EXPECT_EQ(xml.attributes().value(QLatin1String("id")).toInt(), position);
                ++position;
            }
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(position, TextTable::count());
        TextTable::free();
    }
}

TEST(LanguageFiles, PlaceMarkersMatchAcrossLanguages)
{
    // Texts that get a number filled in keep their "%1" in every language.
    const QRegularExpression marker(QStringLiteral("%\\d"));
    QVector<QStringList> markers;
    const int count = textCount();
    for (const QString& name : shippedLanguageFiles()) {
        ASSERT_TRUE(TextTable::load(shippedLanguageDir() + '/' + name));
        QStringList perText;
        for (int id = 0; id < count; ++id) {
            QStringList found;
            auto m = marker.globalMatch(TextTable::text(id));
            while (m.hasNext())
                found << m.next().captured(0);
            perText << found.join(',');
        }
        markers << perText;
        TextTable::free();
    }
    for (int i = 1; i < markers.size(); ++i)
        EXPECT_EQ(markers.at(i), markers.at(0));
    ASSERT_FALSE(markers.isEmpty());
    for (int id : { 315, 324, 328 })
        EXPECT_EQ(markers.at(0).at(id), QStringLiteral("%1")) << id;
}

TEST(LanguageFiles, EveryTextTheCodeUsesExistsInEveryShippedFile)
{
    QSet<int> used = textNumbersUsedByTheCode();
    // The language menu names its entries with these numbers.
    for (const QString& f : LanguageTables::knownLanguageFiles())
        used.insert(LanguageTables::displayTextId(f));
    for (const QString& name : shippedLanguageFiles()) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(TextTable::load(shippedLanguageDir() + '/' + name));
        for (int id : qAsConst(used)) {
            EXPECT_LT(id, TextTable::count());
            EXPECT_FALSE(TextTable::text(id).isEmpty()) << "text " << id;
        }
        TextTable::free();
    }
}

TEST(LanguageFiles, TheShippedSettingsFileListsTheShippedLanguages)
{
    QFile f(sourceDir() + QStringLiteral("/app/resources/config.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The saver patches these in place: without them it saves nothing.
    EXPECT_TRUE(text.contains("cursel=\""));
    EXPECT_TRUE(text.contains("curpro=\""));
    // It patches the first occurrence: a comment must not name them first.
    EXPECT_EQ(text.indexOf("cursel"), text.indexOf("cursel=\""));
    EXPECT_EQ(text.indexOf("curpro"), text.indexOf("curpro=\""));
    ASSERT_TRUE(text.contains("</Version>"));
    EXPECT_GT(text.indexOf("<Protocol"), text.indexOf("</Version>"));
    EXPECT_LT(text.indexOf("<Company>"), text.indexOf("</Config>"));

    QStringList listed;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.attributes().hasAttribute(QLatin1String("name")))
            listed << xml.attributes().value(QLatin1String("name")).toString();
    }
    ASSERT_FALSE(xml.hasError());
    // Every file of every edition: a user who sets another edition's number
    // gets that edition's languages. English first, Chinese second, as the
    // first edition's "cursel" positions expect.
    ASSERT_GE(listed.size(), 2);
    EXPECT_EQ(listed.mid(0, 2), (QStringList { "ENU.xml", "CHS.xml" }));
    QStringList sortedListed = listed, known = LanguageTables::knownLanguageFiles();
    sortedListed.sort();
    known.sort();
    EXPECT_EQ(sortedListed, known);
    for (const QString& name : listed)
        EXPECT_TRUE(shippedLanguageFiles().contains(name)) << name.toStdString();
}

TEST(LanguageFiles, TheBuildCopiesTheDataFilesBesideTheProgram)
{
    const QString bin = ShellTestEnv::programDir();
    for (const QString& rel : { QStringLiteral("config.xml"), QStringLiteral("Language/ENU.xml"),
             QStringLiteral("Language/CHS.xml") }) {
        QFile shipped(sourceDir() + QStringLiteral("/app/resources/") + rel);
        QFile copy(bin + '/' + rel);
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << rel.toStdString();
        EXPECT_EQ(copy.readAll(), shipped.readAll()) << rel.toStdString();
    }
    // Qt's own translations of every language file that names one.
    for (const QString& file : LanguageTables::knownLanguageFiles()) {
        const QString qm = LanguageTables::qtTranslationFile(file).mid(1);
        EXPECT_TRUE(QFile::exists(bin + QStringLiteral("/translations/") + qm)) << qm.toStdString();
        EXPECT_TRUE(QFile::exists(bin + QStringLiteral("/translations/qtbase") + qm.mid(2)))
            << qm.toStdString();
    }
}

TEST(LanguageFiles, EveryFileTheProgramKnowsShipsAndNothingElse)
{
    QStringList known = LanguageTables::knownLanguageFiles();
    known.sort();
    EXPECT_EQ(shippedLanguageFiles(), known);

    // Every base file is the base of a file the program knows: a language
    // written but never shipped is a mistake in the sources.
    QSet<QString> bases;
    for (const QString& f : LanguageTables::knownLanguageFiles())
        bases.insert(LanguageSources::baseFile(LanguageTables::languageTag(f)));
    const QStringList written = QDir(sourceLanguageDir() + QStringLiteral("/source"))
                                    .entryList(QStringList { "*.xml" }, QDir::Files);
    for (const QString& name : written)
        EXPECT_TRUE(bases.contains(QStringLiteral("source/") + name)) << name.toStdString();
    // One base for each language the tables name.
    EXPECT_EQ(bases.size(), 14);
}

TEST(LanguageFiles, EveryShippedFileIsCompleteAndKeepsWhatTheCodeComposesWith)
{
    const LanguageFileCheck::Reference en = english();
    ASSERT_GE(en.ids.size(), 330);
    for (int i = 0; i < en.ids.size(); ++i)
        ASSERT_EQ(en.ids.at(i), i) << "the English file itself";
    QSet<int> languageNames;
    for (const QString& f : LanguageTables::knownLanguageFiles())
        languageNames.insert(LanguageTables::displayTextId(f));
    for (const QString& name : shippedLanguageFiles()) {
        SCOPED_TRACE(name.toStdString());
        const QString tag = LanguageTables::languageTag(name);
        const QByteArray bytes = bytesOf(shippedLanguageDir() + '/' + name);
        const QStringList problems = LanguageFileCheck::problems(tag, bytes, en);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

        // The language names of the menu are the same in every file, and
        // the file names its own language with its own.
        const LanguageFileCheck::Contents c = LanguageFileCheck::read(bytes);
        for (int id : qAsConst(languageNames))
            EXPECT_EQ(c.texts.value(id), en.texts.value(id)) << "text " << id;
        EXPECT_TRUE(c.languageName.startsWith(c.texts.value(LanguageTables::displayTextId(name))))
            << c.languageName.toStdString(); // "Português (Brasil)" names its variant too
    }
}

TEST(LanguageFiles, TheCheckFindsWhatABrokenFileGetsWrong)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language name=\"Deutsch\">\n";
    const LanguageFileCheck::Reference en = LanguageFileCheck::reference(head
        + "<string id=\"0\">Product: </string><string id=\"1\">%1 s left</string>"
          "<string id=\"2\">Two\nlines</string><string id=\"3\">Default password:</string>"
          "<string id=\"4\">Cancel</string><string id=\"5\">IP</string></language>");
    const auto file = [&](const QByteArray& body) { return head + body + "</language>"; };
    const QByteArray good
        = "<string id=\"0\">Produkt: </string><string id=\"1\">noch %1 s</string>"
          "<string id=\"2\">Zwei\nZeilen</string><string id=\"3\">Standardpasswort :</string>"
          "<string id=\"4\">Abbrechen</string><string id=\"5\">IP</string>";
    EXPECT_EQ(LanguageFileCheck::problems("de", file(good), en), QStringList());
    // Chinese writes a full-width colon without the space after it.
    const QByteArray wide
        = QString::fromUtf8("<string id=\"0\">产品：</string><string id=\"1\">剩余 %1 秒</string>"
                            "<string id=\"2\">两\n行</string><string id=\"3\">默认密码：</string>"
                            "<string id=\"4\">取消</string><string id=\"5\">IP</string>")
              .toUtf8();
    EXPECT_EQ(LanguageFileCheck::problems("zh_CN", file(wide), en), QStringList());

    const struct {
        const char* fault;
        QByteArray from;
        QByteArray to;
    } faults[] = {
        { "a placeholder lost", "noch %1 s", "noch s" },
        { "a placeholder changed", "noch %1 s", "noch %2 s" },
        { "a line break lost", "Zwei\nZeilen", "Zwei Zeilen" },
        { "the trailing space lost", "Produkt: <", "Produkt:<" },
        { "a leading space added", ">Abbrechen", "> Abbrechen" },
        { "the colon lost", "Standardpasswort :", "Standardpasswort" },
        { "left empty", "Abbrechen", "" },
        { "left in English", "Abbrechen", "Cancel" },
        { "an id missing", "<string id=\"4\">Abbrechen</string>", "" },
        { "ids out of order", "<string id=\"4\">", "<string id=\"7\">" },
        { "not well-formed", "</string><string id=\"5\">", "<string id=\"5\">" },
        { "not UTF-8", "Produkt", "Produ\xfc\x74" },
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.fault);
        QByteArray body = good;
        ASSERT_TRUE(body.contains(f.from));
        body.replace(body.indexOf(f.from), f.from.size(), f.to);
        EXPECT_FALSE(LanguageFileCheck::problems("de", file(body), en).isEmpty());
    }
    // What may stay English is named, by language.
    EXPECT_TRUE(LanguageFileCheck::mayEqualEnglish("de", "IP"));
    EXPECT_TRUE(LanguageFileCheck::mayEqualEnglish("de", "OK"));
    EXPECT_FALSE(LanguageFileCheck::mayEqualEnglish("de", "Cancel"));
}

TEST(LanguageFiles, EditionFilesAreTheirLanguagesFileWithOnlyTheirEditionsOwnTexts)
{
    QString error;
    const QVector<LanguageSources::Plan> plans = LanguageSources::plans(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    int withOwnTexts = 0;
    for (const LanguageSources::Plan& plan : plans) {
        SCOPED_TRACE(plan.file.toStdString());
        const QByteArray base = bytesOf(sourceLanguageDir() + '/' + plan.base);
        const QByteArray shipped = bytesOf(shippedLanguageDir() + '/' + plan.file);
        ASSERT_FALSE(base.isEmpty()) << plan.base.toStdString();
        ASSERT_FALSE(shipped.isEmpty());
        // The own texts, as the editions that offer the file give them.
        QMap<int, QString> own;
        if (LanguageTables::isEditionFile(plan.file)) {
            for (int edition = 0; edition <= EditionProfile::kLastKnownEdition; ++edition) {
                if (EditionProfile::of(edition).languageFiles.contains(plan.file))
                    own.insert(LanguageSources::ownTexts(edition));
            }
        }
        if (own.isEmpty()) {
            EXPECT_EQ(shipped, base); // byte for byte
            continue;
        }
        ++withOwnTexts;
        const LanguageFileCheck::Contents b = LanguageFileCheck::read(base);
        const LanguageFileCheck::Contents s = LanguageFileCheck::read(shipped);
        ASSERT_EQ(s.ids, b.ids);
        for (int i = 0; i < b.texts.size(); ++i)
            EXPECT_EQ(s.texts.at(i), own.value(b.ids.at(i), b.texts.at(i))) << "text " << b.ids.at(i);
    }
    EXPECT_GT(withOwnTexts, 0); // the editions with a brand of their own have files of their own
    // Plain language files never take an edition's texts.
    EXPECT_EQ(bytesOf(shippedLanguageDir() + QStringLiteral("/ENU.xml")),
        bytesOf(sourceLanguageDir() + QStringLiteral("/ENU.xml")));
}

TEST(LanguageSources, AFileMadeWithOwnTextsChangesThoseAndNothingElse)
{
    const QByteArray base
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- comment -->\n<language name=\"English\">\n"
          "    <string id=\"0\">DORVEX Device Config</string>\n"
          "    <string id=\"1\">Device Config</string>\n"
          "    <string id=\"10\">Zehn</string>\n</language>\n";
    QString error;
    EXPECT_EQ(LanguageSources::make(base, {}, &error), base);
    const QByteArray made
        = LanguageSources::make(base, { { 0, QStringLiteral("Alder & Finch <Config>") } }, &error);
    EXPECT_TRUE(error.isEmpty());
    QByteArray expected = base;
    expected.replace("DORVEX Device Config", "Alder &amp; Finch &lt;Config&gt;");
    EXPECT_EQ(made, expected);
    // Text 1 is "1", not the start of "10".
    EXPECT_TRUE(
        LanguageSources::make(base, { { 1, QStringLiteral("x") } }, &error).contains("id=\"10\">Zehn"));
    EXPECT_TRUE(LanguageSources::make(base, { { 2, QStringLiteral("x") } }, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    EXPECT_EQ(LanguageSources::baseFile("en"), QStringLiteral("ENU.xml"));
    EXPECT_EQ(LanguageSources::baseFile("zh_CN"), QStringLiteral("CHS.xml"));
    EXPECT_EQ(LanguageSources::baseFile("pt_BR"), QStringLiteral("source/pt_BR.xml"));
}

TEST(LanguageTables, NamesAndQtTranslations)
{
    EXPECT_EQ(LanguageTables::displayTextId(QStringLiteral("CHS.xml")), 93);
    EXPECT_EQ(LanguageTables::displayTextId(QStringLiteral("SWE.xml")), 311);
    EXPECT_EQ(LanguageTables::displayTextId(QStringLiteral("unknown.xml")), 89);
    EXPECT_EQ(LanguageTables::displayTextId(QStringLiteral("ENU_DORVEX.xml")), 89);
    EXPECT_EQ(LanguageTables::displayTextId(QStringLiteral("RUS_DORVEX.xml")), 91);
    EXPECT_EQ(LanguageTables::qtTranslationFile(QStringLiteral("CHS.xml")), QStringLiteral("/qt_zh_CN.qm"));
    EXPECT_EQ(LanguageTables::qtTranslationFile(QStringLiteral("GER.xml")), QStringLiteral("/qt_de.qm"));
    EXPECT_EQ(LanguageTables::qtTranslationFile(QStringLiteral("GER_61.xml")), QStringLiteral("/qt_en.qm"));
    EXPECT_EQ(LanguageTables::qtTranslationFile(QStringLiteral("KR_53.xml")), QStringLiteral("/qt_en.qm"));
    EXPECT_EQ(LanguageTables::qtTranslationFile(QStringLiteral("KOR_20.xml")), QStringLiteral("/qt_ko.qm"));
    EXPECT_EQ(LanguageTables::qtTranslationFile(QStringLiteral("ENU.xml")), QStringLiteral("/qt_en.qm"));
    // Persian keeps Qt's English texts, and so its left-to-right layout.
    EXPECT_EQ(
        LanguageTables::qtTranslationFile(QStringLiteral("PERSION_63.xml")), QStringLiteral("/qt_en.qm"));

    // Languages and edition files.
    const struct {
        const char* file;
        const char* tag;
        bool editionFile;
    } tags[] = { { "ENU.xml", "en", false }, { "ENU_DORVEX.xml", "en", true }, { "GER.xml", "de", false },
        { "GER_61.xml", "de", true }, { "RUS_55.xml", "ru", true }, { "CHT.xml", "zh_TW", false },
        { "CHS.xml", "zh_CN", false }, { "KR_00.xml", "ko", true }, { "TUR_23.xml", "tr", true },
        { "JAPAN_20.xml", "ja", true }, { "PORT_45.xml", "pt_BR", true }, { "FRENCH_54.xml", "fr", true },
        { "ITALIAN_54.xml", "it", true }, { "POLISH.xml", "pl", false }, { "PERSION_64.xml", "fa", true },
        { "SWE.xml", "sv", false }, { "unknown.xml", "", false } };
    for (const auto& t : tags) {
        EXPECT_EQ(LanguageTables::languageTag(QLatin1String(t.file)), QLatin1String(t.tag)) << t.file;
        EXPECT_EQ(LanguageTables::isEditionFile(QLatin1String(t.file)), t.editionFile) << t.file;
    }

    // Counts of edition files per language, as the menu names them.
    QMap<int, int> perText;
    for (const QString& f : LanguageTables::knownLanguageFiles())
        ++perText[LanguageTables::displayTextId(f)];
    EXPECT_EQ(perText.value(89), 16); // ENU.xml and fifteen English edition files
    EXPECT_EQ(perText.value(91), 10);
    EXPECT_EQ(perText.value(94), 6);
    EXPECT_EQ(perText.value(170), 2);
    EXPECT_EQ(perText.value(310), 2);

    // Every file an edition offers is known to the tables.
    const QStringList known = LanguageTables::knownLanguageFiles();
    for (int edition = 0; edition <= 67; ++edition)
        for (const QString& f : EditionProfile::of(edition).languageFiles)
            EXPECT_TRUE(known.contains(f)) << edition << " " << f.toStdString();
    EXPECT_EQ(EditionProfile::of(42).languageFiles, (QStringList { "KOR_20.xml", "ENU_20.xml" }));
    EXPECT_EQ(EditionProfile::of(65).languageFiles, (QStringList { "SWE.xml", "ENU.xml", "CHS.xml" }));
    EXPECT_EQ(EditionProfile::of(66).languageFiles, QStringList { "ENU.xml" });
}
