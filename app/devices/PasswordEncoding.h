#pragma once
// How a password or a user name goes on the wire: as its UTF-8 bytes, on
// every transport. A device keeps one password per user, whatever path gave
// it, and every login proves the bytes it keeps under the name's bytes it
// keeps; so the bytes a set sends must be the bytes every later login
// sends, whichever transport either takes.
//
// Passwords (PasswordEncoding):
//
//   VLNet (the SDK)  the connection record of a login (the workers', the
//                    login page's, a read-back's), which VLNet proves by
//                    digest; the first password's block; the user records'
//                    password slots (message 505); the re-address record
//   web interface    the login JSON's "password" (JSON is UTF-8; the
//                    library proves it by HTTP Digest); the HTTP Digest of
//                    the program's own web client (HttpClient); the
//                    second-authentication proof (PBKDF2 over the login
//                    password); the sealed new or first password
//   multicast        the activation's "password" and "conn ipc pwd", and
//                    the update's "password" (JSON text; the library hashes
//                    or seals its bytes)
//   ONVIF            the connection record of a login
//
// User names (UserNameEncoding), the same bytes:
//
//   VLNet (the SDK)  the connection record of a login; the re-address
//                    record's user, which the device looks up among its
//                    users; the main account's name in the 32-byte layout
//                    of the user records (message 505, bytes 112-143)
//   web interface    the login JSON's "user"; the HTTP Digest's user name
//   multicast        the update's "username"
//   ONVIF            the connection record of a login
//
// UTF-8 carries every character but two: a zero, which ends the C texts and
// fixed fields a password or a name travels in (the device would keep, or
// look up, what comes before it), and a lone surrogate, which has no UTF-8.
// A text holding either is refused before anything is sent: a set with the
// reason (refusal), a login as one that could not start.
//
// Where a field is narrower than the text, its limit counts these bytes
// (the password and user-name rows of TextLimits, Encoding::Utf8): nothing
// is cut.
//
// Pure functions; any thread.
#include "devices/params/TextLimits.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace PasswordEncoding
{

constexpr TextLimits::Encoding kEncoding = TextLimits::Encoding::Utf8;
// The language text that says a password holds a character that cannot go.
constexpr int kUncarriedText = 257;

// The bytes `password` goes as; nothing when a character of it cannot go.
std::optional<QByteArray> bytes(const QString& password);
bool carried(const QString& password);
// The same bytes for a JSON text of jsoncpp (empty when it cannot go).
std::string jsonText(const QString& password);

// The password a device's fixed field holds (a user record's slot), read
// as the bytes a login will send: up to its first zero, at most `size`.
QString fromField(const char* field, int size);

// Why `password` cannot go as `row` says, as the user reads it: a character
// that cannot go at all (text 257), or more bytes than the field takes
// (the row's line); empty when it can.
QString refusal(const QString& password, const TextLimits::Row& row);
// Text kUncarriedText, for a character that cannot go at all.
QString uncarriedCharacter();

} // namespace PasswordEncoding

namespace UserNameEncoding
{

constexpr TextLimits::Encoding kEncoding = PasswordEncoding::kEncoding;
// The language text that says a user name holds a character that cannot go.
constexpr int kUncarriedText = 354;

// The bytes `name` goes as; nothing when a character of it cannot go.
std::optional<QByteArray> bytes(const QString& name);
bool carried(const QString& name);

// The name a device's fixed field holds (a user record's), read as the
// bytes a login will send: up to its first zero, at most `size`.
QString fromField(const char* field, int size);

// Why `name` cannot go as `row` says: a character that cannot go at all
// (text 354), or more bytes than the field takes (the row's line); empty
// when it can.
QString refusal(const QString& name, const TextLimits::Row& row);
// Text kUncarriedText, for a character that cannot go at all.
QString uncarriedCharacter();

} // namespace UserNameEncoding
