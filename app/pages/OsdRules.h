#pragma once
// The input rules of the OSD page (OSDConfig, app/pages/ui) without widgets,
// so that tests read them as tables: how a typed position is cleaned. (How
// long a channel name may grow is a limit of TextLimits.) Pure; any thread.
#include <QString>

namespace OsdRules
{

// A position edit's text after one edit, and the slider value it stands
// for: the digits of `typed` (every other character dropped), or `limit`
// written out when their value is above it. No digits: the empty text and 0.
struct Position {
    QString text;
    int value = 0;
};
Position cleanPosition(const QString& typed, int limit);

// The position a Set sends for an edit's text: the decimal integer it
// reads as; an empty or unreadable text gives 0.
int positionValue(const QString& text);

} // namespace OsdRules
