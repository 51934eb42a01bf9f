/*
 * Cleans a typed OSD position and reads a position's text back for sending. cleanPosition keeps
 * only digits and compares them to the limit as text, never converting an overlong run first.
 * positionValue reads 0 from anything it cannot parse.
 */
#include "pages/OsdRules.h"

namespace OsdRules
{

Position cleanPosition(const QString& typed, int limit)
{
    Position p;
    for (QChar c : typed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            p.text += c;
    }
    if (p.text.isEmpty())
        return p;
    // Compared digit by digit first: a long pasted number must not wrap.
    const QString bound = QString::number(limit);
    QString significant = p.text;
    while (significant.size() > 1 && significant.startsWith(QLatin1Char('0')))
        significant.remove(0, 1);
    // Equal lengths compare digit by digit, which matches numeric order. For example, "00123" with
    // limit 100 gives significant "123", which is above "100", so the result is text "100" and
    // value 100. "0099" gives value 99 and keeps its text "0099".
    const bool above
        = significant.size() > bound.size() || (significant.size() == bound.size() && significant > bound);
    if (above) {
        p.text = bound;
        p.value = limit;
    } else {
        p.value = significant.toInt();
    }
    return p;
}

int positionValue(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace OsdRules
