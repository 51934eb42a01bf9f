/*
 * Keeps one table, built on first use, that gives each known language file name its language-name
 * text number, Qt translation file, language tag and edition-file flag. Each public lookup
 * searches the table by exact file name. For an unknown name, displayTextId and qtTranslationFile
 * fall back to English, while languageTag gives an empty tag and isEditionFile gives false.
 * knownLanguageFiles lists the names in table order.
 */
#include "shell/LanguageTables.h"

#include <QVector>
#include <algorithm>

namespace
{

// Language-table numbers of the language names.
enum : int {
    kEnglish = 89,
    kGerman = 90,
    kRussian = 91,
    kTraditionalChinese = 92,
    kSimplifiedChinese = 93,
    kKorean = 94,
    kTurkish = 135,
    kJapanese = 157,
    kPortuguese = 170,
    kFrench = 286,
    kItalian = 287,
    kPolish = 309,
    kPersian = 310,
    kSwedish = 311,
};

// Edition files (which edition offers which: EditionProfile). KR_00.xml is a
// Korean file that no edition offers yet.
const char* const kEnglishFiles[] = { "ENU_07.xml", "ENU_08.xml", "ENU_10.xml", "ENU_12.xml", "ENU_14.xml",
    "ENU_16.xml", "ENU_17.xml", "ENU_20.xml", "ENU_34.xml", "ENU_35.xml", "ENU_53.xml", "ENU_55.xml",
    "ENU_57.xml", "ENU_60.xml", "ENU_DORVEX.xml" };
const char* const kRussianFiles[] = { "RUS_04.xml", "RUS_05.xml", "RUS_06.xml", "RUS_11.xml", "RUS_15.xml",
    "RUS_29.xml", "RUS_32.xml", "RUS_55.xml", "RUS_56.xml", "RUS_DORVEX.xml" };
// KR_53.xml is the one Korean file whose edition keeps Qt's English texts.
const char* const kKoreanFiles[]
    = { "KOR_18.xml", "KOR_19.xml", "KOR_20.xml", "KR_34.xml", "KR_53.xml", "KR_00.xml" };

// qtFile keeps its leading "/", as in "/qt_de.qm". editionFile marks a file that LanguageSources
// makes from its base with an edition's own texts.
struct NameEntry {
    QString file;
    int textId;
    QString qtFile;
    QString tag;
    bool editionFile;
};

// The order of the appends fixes the order of knownLanguageFiles and so of LanguageSources::plans.
// A repeated name would never be found, since findName returns the first match.
QVector<NameEntry> buildNameTable()
{
    const QString en = QStringLiteral("/qt_en.qm");
    QVector<NameEntry> t;
    t.append({ QStringLiteral("ENU.xml"), kEnglish, en, QStringLiteral("en"), false });
    for (const char* f : kEnglishFiles)
        t.append({ QLatin1String(f), kEnglish, en, QStringLiteral("en"), true });
    t.append(
        { QStringLiteral("GER.xml"), kGerman, QStringLiteral("/qt_de.qm"), QStringLiteral("de"), false });
    // GER_61.xml is German but pairs with Qt's English translation, unlike GER.xml.
    t.append({ QStringLiteral("GER_61.xml"), kGerman, en, QStringLiteral("de"), true });
    for (const char* f : kRussianFiles)
        t.append({ QLatin1String(f), kRussian, QStringLiteral("/qt_ru.qm"), QStringLiteral("ru"), true });
    t.append({ QStringLiteral("CHT.xml"), kTraditionalChinese, QStringLiteral("/qt_zh_TW.qm"),
        QStringLiteral("zh_TW"), false });
    t.append({ QStringLiteral("CHS.xml"), kSimplifiedChinese, QStringLiteral("/qt_zh_CN.qm"),
        QStringLiteral("zh_CN"), false });
    // Every Korean file takes "/qt_ko.qm" except KR_53.xml, which takes the English file.
    for (const char* f : kKoreanFiles) {
        const QString name = QLatin1String(f);
        t.append({ name, kKorean, name == QLatin1String("KR_53.xml") ? en : QStringLiteral("/qt_ko.qm"),
            QStringLiteral("ko"), true });
    }
    t.append({ QStringLiteral("TUR_23.xml"), kTurkish, en, QStringLiteral("tr"), true });
    t.append({ QStringLiteral("JAPAN_20.xml"), kJapanese, QStringLiteral("/qt_ja.qm"), QStringLiteral("ja"),
        true });
    // Brazilian usage: what installers of such equipment mostly read.
    t.append({ QStringLiteral("PORT_35.xml"), kPortuguese, en, QStringLiteral("pt_BR"), true });
    t.append({ QStringLiteral("PORT_45.xml"), kPortuguese, en, QStringLiteral("pt_BR"), true });
    t.append({ QStringLiteral("FRENCH_54.xml"), kFrench, QStringLiteral("/qt_fr.qm"), QStringLiteral("fr"),
        true });
    t.append({ QStringLiteral("ITALIAN_54.xml"), kItalian, QStringLiteral("/qt_it.qm"), QStringLiteral("it"),
        true });
    // POLISH.xml and SWE.xml are plain files (editionFile false), yet both use the English Qt
    // translation.
    t.append({ QStringLiteral("POLISH.xml"), kPolish, en, QStringLiteral("pl"), false });
    t.append({ QStringLiteral("PERSION_63.xml"), kPersian, en, QStringLiteral("fa"), true });
    t.append({ QStringLiteral("PERSION_64.xml"), kPersian, en, QStringLiteral("fa"), true });
    t.append({ QStringLiteral("SWE.xml"), kSwedish, en, QStringLiteral("sv"), false });
    return t;
}

const QVector<NameEntry>& nameTable()
{
    // Initialising a function-local static is thread-safe, and the table is never changed
    // afterwards, so lookups from any thread share it.
    static const QVector<NameEntry> table = buildNameTable();
    return table;
}

const NameEntry* findName(const QString& fileName)
{
    const auto& t = nameTable();
    // The search is linear and case-sensitive, and the first match wins. The returned pointer
    // points into the static table and stays valid for the life of the program.
    auto it = std::find_if(t.begin(), t.end(), [&](const NameEntry& e) { return e.file == fileName; });
    return it == t.end() ? nullptr : &*it;
}

} // namespace

namespace LanguageTables
{

int displayTextId(const QString& fileName)
{
    const NameEntry* e = findName(fileName);
    // An unknown file shows the English language name.
    return e ? e->textId : kEnglish;
}

QString qtTranslationFile(const QString& fileName)
{
    const NameEntry* e = findName(fileName);
    // An unknown file gets the English Qt translation, the same as ENU.xml.
    return e ? e->qtFile : QStringLiteral("/qt_en.qm");
}

QString languageTag(const QString& fileName)
{
    const NameEntry* e = findName(fileName);
    // An empty tag marks a file that is not in the table.
    return e ? e->tag : QString();
}

bool isEditionFile(const QString& fileName)
{
    const NameEntry* e = findName(fileName);
    return e && e->editionFile;
}

QStringList knownLanguageFiles()
{
    // The names come in table order, starting with ENU.xml.
    QStringList out;
    for (const auto& e : nameTable())
        out << e.file;
    return out;
}

} // namespace LanguageTables
