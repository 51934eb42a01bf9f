// The login page's read of a device's mediaport answer
// (FirstLoginFlag::read): any body gives a digit value, and a body that
// holds "FirstLoginFlag" and a separator and digit after its first
// occurrence gives that digit.
#include "pages/FirstLoginFlag.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    const int flag = FirstLoginFlag::read(body);
    if (flag < 0 || flag > 9)
        std::abort();
    const QByteArray key = "FirstLoginFlag";
    const int end = body.indexOf('\0');
    const QByteArray text = end < 0 ? body : body.left(end);
    const int at = text.indexOf(key);
    if (at >= 0 && at + 16 <= text.size()) {
        // ASCII up to the key: bytes and characters agree there.
        bool ascii = true;
        for (int i = 0; i < at + 16; ++i)
            ascii = ascii && static_cast<unsigned char>(text[i]) < 0x80;
        const char digit = text[at + 15];
        if (ascii && digit >= '0' && digit <= '9' && flag != digit - '0')
            std::abort();
    }
    return 0;
}
