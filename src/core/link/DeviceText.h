#pragma once

#include <QString>

namespace q48 {

// Text that came from the device (preset names and the like), made safe to print on a
// terminal, in JSON or in a window: C0 and C1 control characters and DEL become U+FFFD, so a
// name cannot move the cursor, clear the screen or retitle the terminal.
QString printableDeviceText(const QString &text);

} // namespace q48
