#pragma once
// Texts of an exact size in bytes of UTF-8, for the tests of the typed
// fields' limits (TextLimits): at a limit and one byte past it, in letters
// alone or mostly in three-byte ideographs.
#include <QString>

// `bytes` bytes of UTF-8 between `prefix` and `suffix` (ASCII both): "a"s
// alone, or with `multibyte` as many characters `wide` (by default the
// ideograph U+4E2D, three bytes) as fit, after the "a"s that make up the
// rest, so that a cut at any byte before the end would fall inside one.
inline QString utf8Text(int bytes, bool multibyte, const QString& prefix = QString(),
    const QString& suffix = QString(), QChar wide = QChar(0x4E2D))
{
    const int wideBytes = int(QString(wide).toUtf8().size());
    const int middle = bytes - prefix.size() - suffix.size();
    const int count = multibyte ? middle / wideBytes : 0;
    return prefix + QString(middle - wideBytes * count, QLatin1Char('a')) + QString(count, wide) + suffix;
}
