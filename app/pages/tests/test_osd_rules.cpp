// The OSD page's input rules as tables: a typed position cleaned to digits
// and held at its limit; the value a Set sends for an edit's text.
#include "QtPrinters.h"
#include "pages/OsdRules.h"

#include <gtest/gtest.h>

TEST(OsdRules, APositionIsCleanedToDigitsAndHeldAtItsLimit)
{
    struct Case {
        const char* typed;
        int limit;
        const char* text;
        int value;
    };
    const Case cases[] = {
        { "600", 486, "486", 486 },
        { "600", 551, "551", 551 },
        { "500", 551, "500", 500 },
        { "500", 486, "486", 486 },
        { "486", 486, "486", 486 },
        { "487", 486, "486", 486 },
        { "12a9", 486, "129", 129 },
        { "090", 486, "090", 90 }, // the slider writes 90 back
        { "0042", 551, "0042", 42 },
        { "0", 486, "0", 0 },
        { "", 486, "", 0 },
        { "-5", 486, "5", 5 },
        { "x", 551, "", 0 },
        { "99999999999999", 486, "486", 486 }, // pasted: no wrap-around
        { "0000000000000486", 486, "0000000000000486", 486 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const OsdRules::Position p = OsdRules::cleanPosition(QString::fromUtf8(c.typed), c.limit);
        EXPECT_EQ(p.text, QString::fromUtf8(c.text));
        EXPECT_EQ(p.value, c.value);
    }
}

TEST(OsdRules, ASetSendsTheDecimalValueOrZero)
{
    EXPECT_EQ(OsdRules::positionValue(QStringLiteral("129")), 129);
    EXPECT_EQ(OsdRules::positionValue(QStringLiteral("090")), 90);
    EXPECT_EQ(OsdRules::positionValue(QString()), 0);
    EXPECT_EQ(OsdRules::positionValue(QStringLiteral("1a")), 0);
}
