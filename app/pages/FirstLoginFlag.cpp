#include "pages/FirstLoginFlag.h"

#include <QString>

namespace FirstLoginFlag
{

int read(const QByteArray& body)
{
    const int end = body.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? body : body.left(end));
    const int at = text.indexOf(QLatin1String("FirstLoginFlag"));
    // Without the key the window is the text's start, one character shorter.
    const QString window = at < 0 ? text.left(15) : text.mid(at, 16);
    if (window.isEmpty())
        return 0;
    const QChar last = window.at(window.size() - 1);
    return last >= QLatin1Char('0') && last <= QLatin1Char('9') ? last.unicode() - '0' : 0;
}

} // namespace FirstLoginFlag
