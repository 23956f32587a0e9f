// Verifier and challenge of the proof-key code exchange.
#include "backend/Pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace tandro {

// Draws a random verifier and hashes its text into the challenge, so the hex string itself, not
// the bytes behind it, is what must be kept.
QString makeCodeVerifier()
{
    std::array<quint32, 14> words{}; // 56 bytes
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

QString codeChallenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    // The 32 digest bytes become 43 characters once the single "=" is dropped.
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace tandro
