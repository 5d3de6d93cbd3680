/*
 * Returns the 32-byte SHA-256 digest, from OpenSSL's one-shot SHA256 when Q48_HAVE_OPENSSL is
 * defined and from QCryptographicHash otherwise.
 */
#include "Sha256.h"

#ifdef Q48_HAVE_OPENSSL
#include <openssl/sha.h>
#else
#include <QCryptographicHash>
#endif

namespace q48 {

QByteArray sha256(QByteArrayView data)
{
#ifdef Q48_HAVE_OPENSSL
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), size_t(data.size()),
           reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
#else
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
#endif
}

} // namespace q48
