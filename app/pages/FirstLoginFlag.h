#pragma once
// The login page's read of a device's "/new-cgi-bin/mediaport.cgi" answer:
// whether the device still waits for its first password.
//
// Devices in the field answer in several shapes ("FirstLoginFlag=1",
// "FirstLoginFlag:1", a JSON text, a bare page), and the program has always
// read them the same narrow way; devices are made to suit that read, so it
// is kept exactly, not made smarter:
//
//   the text is the body as UTF-8 up to its first zero byte; the window is
//   the 16 characters that start at the first "FirstLoginFlag" (case
//   sensitive), or the first 15 characters when the key is missing; the
//   flag is the window's last character as a decimal digit, 0 when it is
//   none (an empty window too).
//
// So "FirstLoginFlag=1" reads 1, "FirstLoginFlag\":1" reads 0 (the window
// ends at the colon), and a body without the key whose 15th character is
// "1" reads 1. Pure; any thread.
#include <QByteArray>

namespace FirstLoginFlag
{

// 0 to 9; 0 means the device has its password.
int read(const QByteArray& body);

} // namespace FirstLoginFlag
