#include "pages/OsdRules.h"

namespace OsdRules
{

namespace
{

bool isIdeograph(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
}

// The first `length` units of `text`, one fewer when the last would be the
// high half of a pair.
QString leftWhole(const QString& text, int length)
{
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()
        && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

} // namespace

QString cutChannelName(const QString& name)
{
    QString cut = name.size() > kNameLimit ? leftWhole(name, kNameLimit) : name;
    int total = 0;
    for (int i = 0; i < cut.size(); ++i) {
        total += isIdeograph(cut.at(i)) ? kIdeographWeight : 1;
        if (total > kNameLimit)
            return leftWhole(cut, i);
    }
    return cut;
}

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
