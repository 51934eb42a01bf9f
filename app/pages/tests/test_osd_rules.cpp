// The OSD page's input rules as tables: the channel name's cut by characters
// and weight, never inside a surrogate pair; a typed position cleaned to
// digits and held at its limit; the value a Set sends for an edit's text.
#include "QtPrinters.h"
#include "pages/OsdRules.h"

#include <gtest/gtest.h>

namespace
{

QString times(const QString& s, int n)
{
    return s.repeated(n);
}

const QString kIdeograph = QString(QChar(0x4E2D)); // inside U+4E00..U+9FA5
const QString kLastIdeograph = QString(QChar(0x9FA5));
const QString kKana = QString(QChar(0x30AB));
const QString kEmoji = QString::fromUcs4(U"\U0001F600"); // two UTF-16 units

bool hasLoneSurrogate(const QString& s)
{
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate()))
            return true;
        if (s.at(i).isLowSurrogate() && (i == 0 || !s.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

} // namespace

TEST(OsdRules, TheChannelNameIsCutByCharactersAndWeight)
{
    struct Case {
        const char* what;
        QString typed;
        QString kept;
    };
    const QString a = QStringLiteral("a");
    const Case cases[] = {
        { "empty", QString(), QString() },
        { "31 letters stay", times(a, 31), times(a, 31) },
        { "40 letters keep 31", times(a, 40), times(a, 31) },
        { "10 ideographs stay (30)", times(kIdeograph, 10), times(kIdeograph, 10) },
        { "11 ideographs keep 10", times(kIdeograph, 11), times(kIdeograph, 10) },
        { "the range's last ideograph weighs 3", times(kLastIdeograph, 11), times(kLastIdeograph, 10) },
        { "10 ideographs and 2 letters keep 1 letter", times(kIdeograph, 10) + QStringLiteral("ab"),
            times(kIdeograph, 10) + a },
        { "a letter, then ideographs past the weight", a + times(kIdeograph, 11), a + times(kIdeograph, 10) },
        { "kana counts 1", times(kKana, 31), times(kKana, 31) },
        { "32 kana keep 31", times(kKana, 32), times(kKana, 31) },
        { "U+4DFF and U+9FA6 count 1", times(QString(QChar(0x4DFF)) + QChar(0x9FA6), 16),
            times(QString(QChar(0x4DFF)) + QChar(0x9FA6), 16).left(31) },
        // Characters outside the BMP take two units each and never lose half.
        { "31 letters then an emoji", times(a, 31) + kEmoji, times(a, 31) },
        { "30 letters then an emoji: the pair goes whole", times(a, 30) + kEmoji, times(a, 30) },
        { "29 letters and an emoji fit", times(a, 29) + kEmoji, times(a, 29) + kEmoji },
        { "15 emoji keep 15 (30 units)", times(kEmoji, 16), times(kEmoji, 15) },
        { "the weight passes 31 inside a pair", times(kIdeograph, 9) + times(a, 3) + kEmoji,
            times(kIdeograph, 9) + times(a, 3) },
        { "the weight reaches 31 with a whole pair", times(kIdeograph, 9) + times(a, 2) + kEmoji + a,
            times(kIdeograph, 9) + times(a, 2) + kEmoji },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString kept = OsdRules::cutChannelName(c.typed);
        EXPECT_EQ(kept, c.kept);
        EXPECT_FALSE(hasLoneSurrogate(kept));
        EXPECT_EQ(OsdRules::cutChannelName(kept), kept) << "a kept name stays";
        // What reaches the device is the same text, no replacement character.
        EXPECT_EQ(QString::fromUtf8(kept.toUtf8()), kept);
    }
}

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
