/*
 * Builds one plan per known language file and makes each file's bytes. plans takes the base from
 * baseFile and the file's language tag, collects the editions that offer the file, and, for
 * edition files only, takes their brand texts from ownTexts. make then swaps a plan's own texts
 * into the base's bytes.
 */
#include "shell/LanguageSources.h"

#include "shell/LanguageTables.h"
#include "shell/edition/EditionProfile.h"

#include <QRegularExpression>

namespace
{

// The texts a brand replaces: the program's name and the maker's web address.
constexpr int kSourceProgramName = 0;
constexpr int kSourceWebAddress = 296;

} // namespace

namespace LanguageSources
{

// Only non-empty brand fields enter the map. An edition with neither field gives an empty map, and
// make then returns the base unchanged.
QMap<int, QString> ownTexts(int edition)
{
    const EditionProfile::Brand& brand = EditionProfile::of(edition).brand;
    QMap<int, QString> out;
    if (!brand.productName.isEmpty())
        out.insert(kSourceProgramName, brand.productName);
    if (!brand.webAddress.isEmpty())
        out.insert(kSourceWebAddress, brand.webAddress);
    return out;
}

// Only "en" and "zh_CN" map to files at the top of the folder; any other tag goes under "source/",
// so "de" gives "source/de.xml".
QString baseFile(const QString& tag)
{
    if (tag == QLatin1String("en"))
        return QStringLiteral("ENU.xml");
    if (tag == QLatin1String("zh_CN"))
        return QStringLiteral("CHS.xml");
    return QStringLiteral("source/%1.xml").arg(tag);
}

QVector<Plan> plans(QString* error)
{
    QVector<Plan> out;
    for (const QString& file : LanguageTables::knownLanguageFiles()) {
        Plan plan;
        plan.file = file;
        plan.base = baseFile(LanguageTables::languageTag(file));
        // Editions are scanned from 0 up to kLastKnownEdition inclusive, so plan.editions is
        // ascending and first() is the lowest edition that offers the file.
        for (int edition = 0; edition <= EditionProfile::kLastKnownEdition; ++edition) {
            if (EditionProfile::of(edition).languageFiles.contains(file))
                plan.editions.append(edition);
        }
        // Plain files keep an empty ownTexts and so come out as their base. For an edition file
        // the first edition's texts stay in the plan; a later edition with different texts only
        // sets error, and each later mismatch overwrites it.
        if (LanguageTables::isEditionFile(file)) {
            bool first = true;
            for (int edition : qAsConst(plan.editions)) {
                const QMap<int, QString> own = ownTexts(edition);
                if (first) {
                    plan.ownTexts = own;
                    first = false;
                } else if (own != plan.ownTexts && error) {
                    *error = QStringLiteral("%1 is offered by editions %2 and %3 with different own texts")
                                 .arg(file)
                                 .arg(plan.editions.first())
                                 .arg(edition);
                }
            }
        }
        out.append(plan);
    }
    return out;
}

QByteArray make(const QByteArray& base, const QMap<int, QString>& ownTexts, QString* error)
{
    if (ownTexts.isEmpty())
        return base; // byte for byte, also where the base is not valid UTF-8
    QString text = QString::fromUtf8(base);
    for (auto it = ownTexts.cbegin(); it != ownTexts.cend(); ++it) {
        // A "string" element holds text only (no child elements), so its
        // end is the first "<" after its start tag.
        const QRegularExpression element(
            QStringLiteral("(<string\\s+id=\"%1\"\\s*>)[^<]*(</string>)").arg(it.key()));
        // Only the first match is replaced. The closing quote is part of the pattern, so key 0
        // matches id="0" but not id="00".
        const QRegularExpressionMatch m = element.match(text);
        if (!m.hasMatch()) {
            if (error)
                *error = QStringLiteral("the base file has no text %1").arg(it.key());
            // A single missing id fails the whole file: it returns empty even if earlier ids were
            // already replaced.
            return {};
        }
        // The new text is HTML-escaped, so a "&" or "<" in a brand name keeps the XML well formed;
        // the captured start and end tags stay as they were.
        text.replace(m.capturedStart(), m.capturedLength(),
            m.captured(1) + it.value().toHtmlEscaped() + m.captured(2));
    }
    // This path re-encodes the decoded text as UTF-8, unlike the empty-map path, which returns the
    // base bytes untouched.
    return text.toUtf8();
}

} // namespace LanguageSources
