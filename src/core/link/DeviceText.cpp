/*
 * Copies the text and swaps each UTF-16 unit below 0x20 or within 0x7F..0x9F for U+FFFD.
 */
#include "DeviceText.h"

namespace q48 {

QString printableDeviceText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            c = QChar::ReplacementCharacter;
    }
    return out;
}

} // namespace q48
