#pragma once
// The input rules of the OSD page (OSDConfig, app/pages/ui) without widgets,
// so that tests read them as tables: how long a channel name may grow, and
// how a typed position is cleaned. Pure; any thread.
#include <QString>

namespace OsdRules
{

// The longest channel name the devices show: 31 characters and 31 weight
// units, where a CJK ideograph (U+4E00 to U+9FA5) weighs 3 and any other
// character 1 (ten ideographs and one letter, or 31 letters).
constexpr int kNameLimit = 31;
constexpr int kIdeographWeight = 3;

// `name` cut to that limit, counted in UTF-16 units: at most 31 units, then
// at the unit that takes the weight past 31. A cut never splits a surrogate
// pair: it ends one unit earlier, since a lone half would reach the device
// as a replacement character. A character outside the Basic Multilingual
// Plane counts as the two units it takes. A name within the limit comes
// back unchanged.
QString cutChannelName(const QString& name);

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
