// The read of a device's mediaport answer, window by window, as devices
// in the field rely on it.
#include "pages/FirstLoginFlag.h"

#include <gtest/gtest.h>

TEST(FirstLoginFlag, TheSixteenCharacterWindow)
{
    struct Case {
        QByteArray body;
        int flag;
    };
    const Case cases[] = {
        { "FirstLoginFlag=1\n", 1 },
        { "FirstLoginFlag=0\n", 0 },
        { "FirstLoginFlag:7", 7 },
        { "mediaport=34567&FirstLoginFlag=1&x=0", 1 },
        // The key, a closing quote and a colon: the window ends at the colon.
        { "{\"FirstLoginFlag\":1}", 0 },
        { "FirstLoginFlag=", 0 },
        { "FirstLoginFlag", 0 },
        { "FirstLoginFlag=x", 0 },
        // No key: the 15th character decides.
        { "abcdefghijklmn1xyz", 1 },
        { "abcdefghijklmn0xyz", 0 },
        { "no flag here at all", 0 },
        // A text shorter than the window: its last character.
        { "1", 1 },
        { "", 0 },
        // The key case-sensitive; the first of two counts.
        { "firstloginflag=1", 0 },
        { "FirstLoginFlag=0 FirstLoginFlag=1", 0 },
        // Up to the first zero byte only.
        { QByteArray("abc\0defghijklmn1", 16), 0 },
        { QByteArray("FirstLoginFlag=1\0", 17), 1 },
        // A digit of another script is no decimal digit here.
        { "FirstLoginFlag=\xd9\xa1", 0 },
        // The window counts characters, not bytes.
        { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
          "\xc3\xa9\xc3\xa9"
          "3",
            3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstLoginFlag::read(c.body), c.flag) << c.body.toHex().constData();
}
