#pragma once
// The longest text each typed field of the pages may send to a device, in
// bytes of the encoding that carries it, by the transport that sends it:
// one row per field and transport, each naming the device's field it fills.
// A text the device would keep otherwise than typed (cut to its field, a
// character its encoding has no byte for turned into "?") never goes out:
//
//   - the page holds its edit to the row of the transport that will send
//     (the edit refuses a keystroke or a paste that would pass it);
//   - the page checks the text again before anything goes out and refuses
//     it with the row's line (refusal), which names the field and its limit;
//   - the worker that writes the text into a record checks once more and
//     ends as a failure with the same line instead of cutting it.
//
// A field a transport does not send has no row for it. Texts that only log
// in travel whole, and a device that would hold them otherwise refuses the
// login: a user name has no row; a password's row (LoginPassword) is the
// edit's length, long enough for every password the program sets.
//
// A page's own rule for a text, narrower than the device's field or
// counted otherwise, is a field of its own with its rows (the OSD name's
// width, the password page's new password): the edit holds the text to
// both, so that nothing past either is cut while typing.
//
// Adding a field: a Field value, its rows in field order (the build checks
// the order), its label's text number, the checks above on its page, and
// its case in the typed texts' lab test (test_typed_texts_lab.cpp), which
// does not compile without one.
//
// Pure functions of the rows and, for the refusal's line, of the language
// table; any thread.
#include <QByteArray>
#include <QString>

namespace TextLimits
{

enum class Field {
    // The network and product settings page's Set: the device-information
    // record (VLNet message 700) and the board ID of the product record (582).
    MainBoardName,
    ProductType,
    DeviceType,
    DeviceName,
    CustomType,
    BoardId,
    // The same page's Modify over VLNet: the credentials VLNet's re-address
    // record carries.
    ModifyUser,
    ModifyPassword,
    // The change-device page (operation 23).
    NewDeviceName,
    NewDeviceType,
    // The OSD page (operation 17): the device's field, and the width the
    // devices' on-screen display gives a name (Measure::OsdWidth).
    ChannelName,
    ChannelNameWidth,
    // A password change (the password page, the single-device dialog's user
    // page): the new password in the slots of the device's layout, and the
    // main account's name (the login's), which the 32-byte layout writes
    // beside it.
    NewPassword,
    EightBytePassword,
    AccountUser,
    // The password page's own limit on the new password, whatever slot
    // the device keeps it in (a narrower one refuses it in the worker).
    PasswordPageNewPassword,
    // The first password the login page gives a device that waits for one
    // (pages/FirstPassword.h): the block VLNet seals, the password the web
    // interface seals.
    FirstPassword,
    // The passwords an activation gives (the initial device page's new
    // password and the cameras'): the multicast request carries them whole
    // in a text of any length, under the web protocol alone; the page
    // keeps them to a length of its own.
    ActivationPassword,
    // A password that logs in (every login's edit, and the settings'
    // default password, which fills them): no shorter than any password
    // the rows above let the program set, so that what the program gave a
    // device can always be typed again to log in (the build checks it).
    LoginPassword,
    FieldCount
};

// The transport that sends the text.
enum class Transport {
    Vlnet,
    Web,
};

// The encoding of the bytes the device receives.
enum class Encoding {
    Utf8,
    Latin1,
    // The system's 8-bit encoding (UTF-8 on Linux, the code page on
    // Windows): the change-device page's texts, stored so (DeviceInfo::
    // setNameTypeParams).
    Local8Bit,
};

// What a row's limit counts.
enum class Measure {
    // Bytes of the row's encoding.
    Bytes,
    // The width the devices' on-screen display gives a text: 3 for a CJK
    // ideograph of U+4E00 to U+9FA5, 1 for every other UTF-16 unit (a
    // character outside the Basic Multilingual Plane counts its two).
    OsdWidth,
};

struct Row {
    Field field;
    Transport transport;
    Encoding encoding;
    // The most bytes the device keeps whole (for a row of Measure::OsdWidth,
    // the widest text it shows).
    int bytes;
    // The language text that names the field (the page's label).
    int label;
    // The device's field, for people reading the table.
    const char* deviceField;
    Measure measure = Measure::Bytes;
};

// The row of `field` sent over `transport`; null where that transport does
// not send it.
const Row* row(Field field, Transport transport);
// Every row, in field order.
int rowCount();
const Row& rowAt(int index);

// The bytes `text` takes in `encoding`; -1 when a character of it has no
// byte there (outside Latin-1, a round trip through the 8-bit encoding that
// changes it, a lone surrogate) or is a zero, which would end the field.
int bytesOf(Encoding encoding, const QString& text);
// The width of `text` on the devices' on-screen display (Measure::OsdWidth).
int osdWidthOf(const QString& text);
// `text` can go as the row says: every character carried and no more bytes
// (or width) than the row's.
bool fits(const Row& row, const QString& text);
// Bytes already encoded as the row says: no more than the row's (a row of
// Measure::Bytes).
bool fitsBytes(const Row& row, const QByteArray& encoded);

// The line that refuses a text over the row: the field's label and its
// limit, in bytes where a character may take several (text 348), in
// characters where each takes one (text 349), in characters with an
// ideograph counting three for the on-screen width (text 351).
int refusalText(const Row& row);
QString refusal(const Row& row);

} // namespace TextLimits
