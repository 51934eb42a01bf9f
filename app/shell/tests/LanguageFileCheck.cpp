/*
 * Checks a translated language file against the English one. read() parses the bytes into ids and
 * texts and records an encoding or XML error, with a later error replacing an earlier one.
 * reference() keeps the English ids and texts, and problems() compares a language's Contents with
 * them element by element. Texts are compared only once both id lists are equal, so each text is
 * matched with the English text of the same id. The per-text checks use the helpers here:
 * placeholders, line breaks, leading spaces, the ending colon and trailing spaces, and the
 * kSameAsEnglish list for texts left as English.
 */
#include "LanguageFileCheck.h"

#include <QRegularExpression>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <algorithm>

namespace
{

// Texts that may stay as English has them. `tags` empty: in every language;
// else the languages (space-separated tags) that spell the word so.
struct SameAsEnglish {
    const char* text;
    const char* tags;
};

// mayEqualEnglish searches this in order and stops at the first entry whose text matches, so a
// text listed twice would only ever use its first entry's tags.
const SameAsEnglish kSameAsEnglish[] = {
    // Names: the product, the maker's web address, the languages of the
    // menu (each in its own language).
    { "DORVEX Device Config", "" },
    { "https://dorvex.example", "" },
    { "English", "" },
    { "Deutsch", "" },
    { "Русский", "" },
    { "繁體中文", "" },
    { "简体中文", "" },
    { "한국어", "" },
    { "Türkçe", "" },
    { "日本語", "" },
    { "Português", "" },
    { "Français", "" },
    { "Italiano", "" },
    { "Polski", "" },
    { "فارسی", "" },
    { "Svenska", "" },
    // Abbreviations and protocol names the trade writes in Latin letters.
    { "DHCP", "" },
    { "PPPoE", "" },
    { "ONVIF", "" },
    { "HTTPS", "" },
    { "OSD", "" },
    { "Wi-Fi", "" },
    { "3G", "" },
    { "MAC", "" },
    { "IP", "" },
    { "UID", "" },
    { "P2P ID", "" },
    { "Telnet", "" },
    { "NTSC", "" },
    { "PAL", "" },
    { "AI", "" },
    // Words some languages spell as English does, in their trade's usage.
    { "OK", "de fr it ja pl pt_BR sv" },
    { "Activation", "fr" },
    { "Alarm", "de" },
    { "Bitrate", "de it" },
    { "Codec", "de fr it" },
    { "File", "it" },
    { "Filter", "de" },
    { "Gateway", "de it sv" },
    { "Import/Export", "de" },
    { "Mode", "fr" },
    { "Name", "de" },
    { "Password", "it" },
    { "Port", "de fr pl sv" },
    { "Status", "de sv" },
    { "System", "de pl sv" },
    { "Version", "de fr sv" },
};

bool isColon(QChar c)
{
    return c == QLatin1Char(':') || c == QChar(0xFF1A); // full-width, in Chinese and Japanese
}

int leadingSpaces(const QString& text)
{
    int n = 0;
    while (n < text.size() && text.at(n).isSpace())
        ++n;
    return n;
}

int trailingSpaces(const QString& text)
{
    int n = 0;
    // Counts from the end; an all-space text gives its full size, as leadingSpaces does, so the
    // two counts can cover the same characters.
    while (n < text.size() && text.at(text.size() - 1 - n).isSpace())
        ++n;
    return n;
}

// The end of a text that the code composes with: whether it ends in a
// colon (spaces before the colon are the language's typography, as in
// French) and how many spaces follow.
struct Ending {
    bool colon = false;
    bool wideColon = false;
    int spaces = 0;
};

Ending endingOf(const QString& text)
{
    Ending e;
    e.spaces = trailingSpaces(text);
    // Index of the character before the trailing spaces; -1 for an empty or all-space text, which
    // leaves colon false. Example: "Port: " has spaces 1 and last 6-1-1 = 4, the ':'.
    const int last = text.size() - 1 - e.spaces;
    if (last >= 0 && isColon(text.at(last))) {
        e.colon = true;
        e.wideColon = text.at(last) != QLatin1Char(':');
    }
    return e;
}

QStringList placeholders(const QString& text)
{
    // Matches %1, %L2 and %12 whole. The list is sorted so order in the text does not matter ("%2
    // of %1" equals "%1 of %2"), while a repeated marker counts each time.
    static const QRegularExpression marker(QStringLiteral("%L?\\d+"));
    QStringList out;
    auto it = marker.globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(0);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

namespace LanguageFileCheck
{

Contents read(const QByteArray& bytes)
{
    Contents c;
    QTextCodec::ConverterState state;
    // Decodes only to count invalid bytes; the decoded text is dropped, and the XML reader parses
    // the raw bytes itself.
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        c.error = QStringLiteral("not UTF-8: %1 invalid bytes").arg(state.invalidChars);

    QXmlStreamReader xml(bytes);
    while (!xml.atEnd() && !xml.hasError()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartDocument) {
            const QString encoding = xml.documentEncoding().toString();
            // A declaration without an encoding gives an empty string and passes.
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                c.error = QStringLiteral("declared as %1, not UTF-8").arg(encoding);
        } else if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("language")) {
                c.languageName = xml.attributes().value(QLatin1String("name")).toString();
            } else if (xml.name() == QLatin1String("string")) {
                bool ok = false;
                const int id = xml.attributes().value(QLatin1String("id")).toInt(&ok);
                // A missing or non-numeric id is kept as -1, so the id list stays aligned with the
                // texts.
                c.ids.append(ok ? id : -1);
                c.texts.append(xml.readElementText());
            }
        }
    }
    // An XML error replaces any encoding error recorded before it.
    if (xml.hasError())
        c.error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return c;
}

Reference reference(const QByteArray& englishBytes)
{
    const Contents c = read(englishBytes);
    // Errors in the English file are dropped here; only its ids and texts are kept.
    return { c.ids, c.texts };
}

bool mayEqualEnglish(const QString& tag, const QString& englishText)
{
    // "Version: " is the word "Version" as a label.
    QString word = englishText.trimmed();
    // Only one ASCII colon is removed, after trimming, so "Version: " and "Version:" both become
    // "Version"; a full-width colon stays.
    if (word.endsWith(QLatin1Char(':')))
        word.chop(1);
    for (const SameAsEnglish& s : kSameAsEnglish) {
        if (word != QString::fromUtf8(s.text))
            continue;
        const QString tags = QString::fromUtf8(s.tags);
        // Empty tags allow every language; otherwise the tag must equal one space-separated entry
        // exactly, so "pt" does not match "pt_BR".
        return tags.isEmpty() || tags.split(QLatin1Char(' ')).contains(tag);
    }
    return false;
}

QStringList problems(const QString& tag, const QByteArray& bytes, const Reference& english)
{
    QStringList out;
    const Contents c = read(bytes);
    if (!c.error.isEmpty())
        out << c.error;
    // Vector equality compares lengths too, so a file with one extra text fails here.
    if (c.ids != english.ids) {
        out << QStringLiteral("ids differ from the English file's (%1 texts, %2 in English)")
                   .arg(c.ids.size())
                   .arg(english.ids.size());
        // The first id out of place, for whoever mends it.
        for (int i = 0; i < qMin(c.ids.size(), english.ids.size()); ++i) {
            if (c.ids.at(i) != english.ids.at(i)) {
                out << QStringLiteral("element %1 has id %2, English %3")
                           .arg(i)
                           .arg(c.ids.at(i))
                           .arg(english.ids.at(i));
                break;
            }
        }
        return out; // the texts below would be compared with the wrong ones
    }
    for (int i = 0; i < c.texts.size(); ++i) {
        const QString& text = c.texts.at(i);
        const QString& en = english.texts.at(i);
        const QString where = QStringLiteral("text %1 \"%2\": ").arg(c.ids.at(i)).arg(text);
        // An empty text skips its other checks; an English text that is itself empty or all spaces
        // lets the translation be empty too.
        if (text.trimmed().isEmpty() && !en.trimmed().isEmpty()) {
            out << where + QStringLiteral("empty");
            continue;
        }
        if (placeholders(text) != placeholders(en))
            out << where
                    + QStringLiteral("placeholders %1, English %2")
                          .arg(placeholders(text).join(','), placeholders(en).join(','));
        if (text.count(QLatin1Char('\n')) != en.count(QLatin1Char('\n')))
            out << where
                    + QStringLiteral("%1 line breaks, English %2")
                          .arg(text.count(QLatin1Char('\n')))
                          .arg(en.count(QLatin1Char('\n')));
        if (leadingSpaces(text) != leadingSpaces(en))
            out << where
                    + QStringLiteral("%1 leading spaces, English %2")
                          .arg(leadingSpaces(text))
                          .arg(leadingSpaces(en));
        const Ending e = endingOf(text);
        const Ending ee = endingOf(en);
        // A full-width colon holds its own space after it.
        const bool spacesAgree = e.spaces == ee.spaces || (e.wideColon && e.spaces == 0 && ee.spaces == 1);
        // A colon mismatch is reported alone; the trailing-space count is compared only when both
        // texts end alike.
        if (e.colon != ee.colon)
            out << where
                    + (ee.colon ? QStringLiteral("the English text ends in a colon, this one does not")
                                : QStringLiteral("ends in a colon, the English text does not"));
        else if (!spacesAgree)
            out << where + QStringLiteral("%1 trailing spaces, English %2").arg(e.spaces).arg(ee.spaces);
        // The English file is never flagged here, since each of its texts equals its reference
        // text.
        if (tag != QLatin1String("en") && text == en && !mayEqualEnglish(tag, en))
            out << where + QStringLiteral("the English text, not translated");
    }
    return out;
}

} // namespace LanguageFileCheck
