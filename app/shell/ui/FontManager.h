#pragma once
// Chooses the application font from the customer edition: an edition with
// its own fonts (EditionProfile::ownFonts) brings Open Sans, every other
// edition uses Arial (on Linux its metric twin, Liberation Sans, answers to
// that name). Hinting is off for
// every edition, so texts measure the same on every screen.
#include <QFont>
#include <QMap>
#include <QString>
#include <QStringList>

class FontManager
{
public:
    // The process-wide font manager, created on first use from
    // GKAppSetting::customerId(): the first call must come after
    // GKAppSetting::loadConfig and after the QApplication exists.
    static FontManager* instance();

    // A manager for one edition, for tests and callers that know the edition.
    explicit FontManager(int customerId);

    // A copy of the application font.
    QFont font() const { return m_font; }

    // The application font for a language file: the edition's font, and
    // after it the families of the language's own script. Chinese, Japanese
    // and Korean share the Han characters but draw them differently, and
    // Persian needs an Arabic-script face: left to the system's font
    // fallback they would take whichever face it finds first. Each language
    // names the face the program installs (Noto) and then the one Windows
    // has; a family that is not there is skipped. Other languages get
    // font() as it is. Qt keeps the faces it found for a font request
    // whatever the list of families, so after a change between two of these
    // languages at run time the shared Han characters keep the first one's
    // face until the next start (as Qt's translation does).
    QFont font(const QString& languageFile) const;

    // `base` with the families of the language's script after its own, as
    // font(languageFile) makes it (the language menu names each language in
    // its own script).
    static QFont withScript(const QFont& base, const QString& languageFile);

    // The families of that language's script, in the order tried (empty for
    // a language whose script the edition's font holds).
    static QStringList scriptFamilies(const QString& languageFile);
    // Font family by weight on Qt's scale (50 normal, 57 medium, 75 bold).
    QMap<int, QString> families() const { return m_families; }

    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

private:
    QFont m_font;
    QMap<int, QString> m_families;
};
