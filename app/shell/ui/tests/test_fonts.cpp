// The application font by customer edition and language.
#include "AppStyleSheet.h"
#include "ShellTestEnv.h"
#include "shell/LanguageTables.h"
#include "shell/TextTable.h"
#include "shell/ui/FontManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>
#include <QTextLayout>
#include <algorithm>
#include <gtest/gtest.h>

TEST(FontManager, Edition57UsesItsOwnOpenSansFaces)
{
    FontManager fonts(57);
    const auto families = fonts.families();
    ASSERT_TRUE(families.contains(50));
    EXPECT_TRUE(families.value(50).startsWith(QStringLiteral("Open Sans")))
        << families.value(50).toStdString();
    EXPECT_TRUE(families.value(57).startsWith(QStringLiteral("Open Sans")));
    EXPECT_TRUE(families.value(75).startsWith(QStringLiteral("Open Sans")));
    EXPECT_EQ(fonts.font().family(), families.value(50));
    EXPECT_EQ(fonts.font().hintingPreference(), QFont::PreferNoHinting);
}

TEST(FontManager, OtherEditionsUseArial)
{
    for (int edition : { 0, 56, 58, 65, 99 }) {
        SCOPED_TRACE(edition);
        FontManager fonts(edition);
        EXPECT_EQ(fonts.families().size(), 1);
        EXPECT_EQ(fonts.font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(fonts.font().hintingPreference(), QFont::PreferNoHinting);
        EXPECT_EQ(fonts.font().pointSizeF(), QFont().pointSizeF()); // size stays Qt's default
    }
}

namespace
{

QString shippedLanguageDir()
{
    return ShellTestEnv::programDir() + QStringLiteral("/Language");
}

// The characters of a script of its own (not Latin, Greek or Cyrillic, which
// every edition's font holds).
bool ownScript(uint c)
{
    const QChar::Script s = QChar::script(c);
    return s == QChar::Script_Han || s == QChar::Script_Hiragana || s == QChar::Script_Katakana
        || s == QChar::Script_Hangul || s == QChar::Script_Arabic;
}

} // namespace

TEST(FontManager, EveryLanguageIsDrawnWithoutMissingGlyphsInItsOwnScriptsFace)
{
    const QStringList installed = QFontDatabase().families();
    const QStringList files
        = QDir(shippedLanguageDir()).entryList(QStringList { QStringLiteral("*.xml") }, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    QSet<int> languageNames;
    for (const QString& f : LanguageTables::knownLanguageFiles())
        languageNames.insert(LanguageTables::displayTextId(f));
    for (int edition : { 0, 57 }) {
        FontManager fonts(edition);
        for (const QString& file : files) {
            SCOPED_TRACE(QStringLiteral("edition %1, %2").arg(edition).arg(file).toStdString());
            const QStringList script = FontManager::scriptFamilies(file);
            if (!script.isEmpty()) { // the face scripts/packages.txt brings
                EXPECT_TRUE(installed.contains(script.first())) << script.first().toStdString();
            }
            ASSERT_TRUE(TextTable::load(shippedLanguageDir() + '/' + file));
            // Each file in a size of its own: Qt keeps one fallback face per
            // font request whatever its list of families, so a second Chinese
            // font of the same size in this process would be drawn with the
            // first one's faces.
            QFont font = fonts.font(file);
            font.setPixelSize(10 + files.indexOf(file));
            for (int id = 0; id < TextTable::count(); ++id) {
                const QString text = TextTable::text(id);
                QTextLayout layout(text, font);
                layout.beginLayout();
                layout.createLine();
                layout.endLayout();
                bool drawnInScriptFace = false;
                for (const QGlyphRun& run : layout.glyphRuns()) {
                    EXPECT_FALSE(run.glyphIndexes().contains(0))
                        << "text " << id << " has a glyph no face holds, in "
                        << run.rawFont().familyName().toStdString();
                    const QString family = run.rawFont().familyName();
                    // Han characters in another language's CJK face look
                    // foreign to the reader.
                    // (The language menu draws the names of the languages
                    // each in its own face.)
                    if (family.startsWith(QLatin1String("Noto Sans CJK")) && !languageNames.contains(id)) {
                        EXPECT_EQ(family, script.value(0)) << "text " << id;
                    }
                    drawnInScriptFace |= !script.isEmpty() && family == script.first();
                }
                const QVector<uint> chars = text.toUcs4();
                const bool hasOwnScript = std::any_of(chars.begin(), chars.end(), ownScript);
                // The language names of the menu are each in their own script.
                if (hasOwnScript && !script.isEmpty() && !languageNames.contains(id)) {
                    EXPECT_TRUE(drawnInScriptFace) << "text " << id;
                }
            }
            TextTable::free();
        }
    }
}

TEST(FontManager, LatinLettersKeepTheEditionsFace)
{
    // A list of families takes names as they are; the edition's font must
    // still draw the Latin letters of a Chinese or Persian text.
    FontManager fonts(0);
    const QString plain = QFontInfo(fonts.font()).family();
    for (const char* file : { "CHT.xml", "PERSION_63.xml", "JAPAN_20.xml" }) {
        SCOPED_TRACE(file);
        QTextLayout layout(QStringLiteral("DORVEX"), fonts.font(QLatin1String(file)));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs.first().rawFont().familyName(), plain);
    }
    EXPECT_EQ(fonts.font(QStringLiteral("GER.xml")), fonts.font());
    EXPECT_EQ(fonts.font(QStringLiteral("ENU.xml")), fonts.font());
}

TEST(FontManager, APersianTextReadsRightToLeftInTheLeftToRightLayout)
{
    // "User name:" as the language table gives it: its colon, the text's
    // end, stands left of the words, where a right-to-left reader ends.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/fa.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<language><string>\xd9\x86\xd8\xa7\xd9\x85 "
            "\xda\xa9\xd8\xa7\xd8\xb1\xd8\xa8\xd8\xb1\xdb\x8c:</string>"
            "</language>");
    f.close();
    ASSERT_TRUE(TextTable::load(path));
    const QString text = TextTable::text(0);
    TextTable::free();
    QTextLayout layout(text, FontManager(0).font(QStringLiteral("PERSION_63.xml")));
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight); // the program's layout direction
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Where the colon's glyph and the letters' glyphs stand.
    qreal colonX = -1, lettersLeft = 1e9;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QVector<quint32> colon = run.rawFont().glyphIndexesForString(QStringLiteral(":"));
        for (int i = 0; i < run.glyphIndexes().size(); ++i) {
            if (run.rawFont().familyName() == QLatin1String("Noto Sans Arabic UI"))
                lettersLeft = qMin(lettersLeft, run.positions().at(i).x());
            else if (!colon.isEmpty() && run.glyphIndexes().at(i) == colon.first())
                colonX = run.positions().at(i).x();
        }
    }
    ASSERT_GE(colonX, 0) << "no colon drawn";
    ASSERT_LT(lettersLeft, 1e9) << "no Persian letters drawn in Noto Sans Arabic UI";
    EXPECT_LT(colonX, lettersLeft);
}

TEST(FontManager, StyledWidgetsKeepTheLanguagesFaces)
{
    // The style sheet sets sizes and weights on every widget; the families
    // of the application font must come through.
    AppStyleSheet sheet;
    const QFont previous = QApplication::font();
    QApplication::setFont(FontManager(0).font(QStringLiteral("CHT.xml")));
    {
        QLabel label(QString::fromUtf8("\xe8\xa8\xad\xe5\x82\x99"));
        QPushButton button(QString::fromUtf8("\xe8\xa8\xad\xe5\x82\x99"));
        for (QWidget* w : { static_cast<QWidget*>(&label), static_cast<QWidget*>(&button) }) {
            w->ensurePolished();
            EXPECT_TRUE(w->font().families().contains(QStringLiteral("Noto Sans CJK TC")))
                << w->metaObject()->className() << " " << w->font().families().join(',').toStdString();
        }
    }
    QApplication::setFont(previous);
}
