#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace q48 {

// SHA-256 of `data`. OpenSSL's where the build found it: Qt's own runs at about a tenth of the
// speed, which on a 1 MiB image costs more than sending it.
QByteArray sha256(QByteArrayView data);

} // namespace q48
