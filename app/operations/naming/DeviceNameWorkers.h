#pragma once
// What the workers of operations 23 to 25 send: the device's new name and
// type (over the web interface, or VLNet's device-information record of
// message 700) and the developer switches' query. Pure functions; the
// workers themselves are DeviceInfo members (DeviceInfo.h).
//
// A name and type whose answer was lost are never sent again: they are
// read back (SettingReadBack.h), over the web interface from
// "/API/Maintenance/Customfactory/Get", over VLNet from the device's
// information structure (message 502) on a login of the worker's own.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace DeviceNameRequests
{

// The longest text of the record's name and type fields: 31 bytes before
// the zero that ends the 32-byte field.
constexpr int kRecordTextMax = 31;

// The 1032-byte device-information record of message 700 that changes the
// name and/or the type: its size, the change flags of the texts given
// (0x20 name, 0x10 type), each text zero-padded to its 32-byte field, every
// other byte zero. An empty text changes nothing. The texts must fit
// (nameAndTypeRefusal); a longer one is cut short of its field.
QByteArray deviceInfoRecord(const QByteArray& name, const QByteArray& type);

// Where the device-information structure of message 502 (700 bytes) shows
// the name and the type, each in a field of 36 bytes.
constexpr int kInfoName = 4;
constexpr int kInfoType = 45;
constexpr int kInfoTextSize = 36;
// Whether the structure of message 502 read from the device holds what the
// record of message 700 (`written`) changed: each text whose flag is set,
// as written (up to its first zero byte). False for a structure too short.
bool infoHoldsNameAndType(const QByteArray& written, const QByteArray& read);
// Whether the data of "/API/Maintenance/Customfactory/Get" holds each of
// the texts that is not empty.
bool webHoldsNameAndType(const QString& name, const QString& type, const QJsonObject& data);

// The line that refuses the page's name or type where the transport's field
// would not hold it whole (TextLimits): over VLNet the stored bytes, over
// the web interface the texts as sent; empty when both fit.
QString nameAndTypeRefusal(bool overWeb, const QByteArray& name, const QByteArray& type);

// The web interface's body: {"version":"1.0","data":{"device_name",
// "device_type"}}, each member only for a text that is not empty;
// {"version":"1.0"} with neither.
QByteArray nameAndTypeBody(const QString& name, const QString& type);

// Op 23 goes through the web interface where the edition says so or the
// protocol setting is the web interface (0); VLNet otherwise.
bool nameAndTypeOverWeb(bool editionOverWeb, int protocol);
// The same from the program's settings. Any thread.
bool nameAndTypeOverWeb();

// The developer switches' query: {"version":"1.0"}, with "data":"" when the
// stored telnet switch text is exactly "true".
QByteArray developerModeBody(const QString& telnetSwitch);

// A member of a reply's "data" that ought to be a text; empty when it is
// missing or of another JSON type.
QString textMember(const QJsonObject& data, const QString& name);

} // namespace DeviceNameRequests
