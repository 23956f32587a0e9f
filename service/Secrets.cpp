// Secrets kept per data folder, and HS256 tokens signed with keys derived from them.
#include "service/Secrets.h"

#include "service/JsonText.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandro::service {
namespace {

// Holds a data folder's publishable key and signing secret, and makes and checks tokens with them.
// loadOrCreate comes first: it starts libsodium and fills both values, from the file when there is
// one, otherwise from fresh random bytes. sign and verify both go through keyFor, so for one
// purpose they compute the same signature over the same text. The functions after them, for files,
// random tokens, hashes and comparison, keep no state.
constexpr auto SecretsFile = "secrets.json";
constexpr QLatin1StringView KeyPublishable("publishable_key");
constexpr QLatin1StringView KeySigning("signing_secret");
constexpr int PublishableRandomLength = 31;
constexpr int SigningSecretBytes = 64;

QByteArray base64Url(QByteArrayView data)
{
    return data.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> fromBase64Url(QByteArrayView text)
{
    // Without the abort flag Qt skips characters outside the alphabet, and differently spelled
    // texts would decode to the same bytes.
    const auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::Base64UrlEncoding |
                                                                               QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return *result;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    // libsodium's one-shot call takes a key of exactly 32 bytes; init, update and final take any
    // length, which the 64-byte signing secret needs.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.data()), size_t(key.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(data.data()), quint64(data.size()));
    crypto_auth_hmacsha256_final(&state, mac);
    return QByteArray(reinterpret_cast<const char *>(mac), sizeof mac);
}

QString newPublishableKey()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    QString key = QStringLiteral("sb_publishable_");
    for (int i = 0; i < PublishableRandomLength; ++i) {
        // sizeof counts the terminating NUL, so 64 - 1 gives indexes 0 to 62 for the 63
        // characters, picked without the bias of a plain modulo. With the 15-character prefix a
        // key is 46 characters long.
        key += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    }
    return key;
}

AppError unreadable(const QString &path)
{
    return AppError(QStringLiteral("The service's secrets file %1 can't be read. Move it away to make new keys "
                                   "(signed-in users will have to sign in again).")
                        .arg(path));
}

} // namespace

Secrets Secrets::loadOrCreate(const QString &folder)
{
    if (sodium_init() < 0) {
        throw AppError(QStringLiteral("The service's cryptography library couldn't start."));
    }
    const QString path = QDir(folder).filePath(QString::fromLatin1(SecretsFile));
    const QByteArray native = QFile::encodeName(path);
    Secrets secrets;
    {
        // Fresh values are made before it is known whether they are needed; if the file turns out
        // to exist, its values replace them.
        unsigned char secret[SigningSecretBytes];
        randombytes_buf(secret, sizeof secret);
        secrets.m_publishableKey = newPublishableKey();
        secrets.m_signingSecret = QByteArray(reinterpret_cast<const char *>(secret), sizeof secret);
        // Wipes the stack copy only; m_signingSecret keeps its own. A compiler may drop a plain
        // memset here, but not this call.
        sodium_memzero(secret, sizeof secret);
    }
    const QByteArray text =
        QJsonDocument(QJsonObject{{KeyPublishable, secrets.m_publishableKey},
                                  {KeySigning, QString::fromLatin1(secrets.m_signingSecret.toBase64())}})
            .toJson();
    if (createPrivateFile(path, text, QStringLiteral("The service's secrets file"))) {
        return secrets;
    }
    // An existing file stays private even if something loosened its mode.
    ::chmod(native.constData(), 0600);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw unreadable(path);
    }
    // Broken JSON gives an empty object, so both values come out empty and the check below reports
    // it like a file that can't be opened.
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    secrets.m_publishableKey = json.value(KeyPublishable).toString();
    secrets.m_signingSecret = QByteArray::fromBase64(json.value(KeySigning).toString().toLatin1());
    // New secrets have 64 bytes, but a stored one is accepted from 32 up. A bad file is refused,
    // not replaced: new keys would void the tokens already given out.
    if (secrets.m_publishableKey.isEmpty() || secrets.m_signingSecret.size() < 32) {
        throw unreadable(path);
    }
    return secrets;
}

// The key for a purpose is the HMAC of a fixed label under the signing secret, 32 bytes long.
// Changing a label makes tokens already signed for that purpose fail in verify.
QByteArray Secrets::keyFor(Purpose purpose) const
{
    switch (purpose) {
    case Purpose::accessToken:
        return hmacSha256(m_signingSecret, "tandro access tokens");
    case Purpose::storageUrl:
        return hmacSha256(m_signingSecret, "tandro storage urls");
    }
    return QByteArray();
}

QByteArray Secrets::sign(Purpose purpose, const QJsonObject &claims) const
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(compactJson(QJsonDocument(claims)));
    // The signature covers the encoded texts and the dot between them, so verify can check the
    // bytes it received without writing the JSON again.
    const QByteArray signingInput = header + '.' + payload;
    return QByteArray(signingInput + '.' + base64Url(hmacSha256(keyFor(purpose), signingInput)));
}

std::optional<QJsonObject> Secrets::verify(Purpose purpose, QByteArrayView token) const
{
    const QByteArray text = token.toByteArray();
    const QList<QByteArray> parts = text.split('.');
    // "a.b" splits into two parts and is refused, as is a text over 16,384 bytes, before anything
    // is decoded.
    if (parts.size() != 3 || text.size() > 16 * 1024) {
        return std::nullopt;
    }
    const auto headerBytes = fromBase64Url(parts[0]);
    const auto payloadBytes = fromBase64Url(parts[1]);
    const auto signature = fromBase64Url(parts[2]);
    if (!headerBytes || !payloadBytes || !signature) {
        return std::nullopt;
    }
    // Only HS256: a token naming "none" or another algorithm is refused before its signature is looked at.
    const QJsonObject header = QJsonDocument::fromJson(*headerBytes).object();
    if (header.value(QStringLiteral("alg")).toString() != u"HS256") {
        return std::nullopt;
    }
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    const QByteArray expected = hmacSha256(keyFor(purpose), signingInput);
    if (!constantTimeEquals(expected, *signature)) {
        return std::nullopt;
    }
    // The claims are parsed only once the signature holds; a signed payload that is an array, say,
    // is still refused.
    const QJsonDocument payload = QJsonDocument::fromJson(*payloadBytes);
    if (!payload.isObject()) {
        return std::nullopt;
    }
    return payload.object();
}

bool Secrets::isPublishableKey(QByteArrayView text) const
{
    return constantTimeEquals(text, m_publishableKey.toLatin1());
}

bool createPrivateFile(const QString &path, QByteArrayView bytes, const QString &what)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the existence check and the creation one step, so an existing file is neither
    // opened nor truncated.
    const int created = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw AppError(QStringLiteral("%1 %2 can't be created.").arg(what, path));
    }
    // A short write counts as a failure, and true is returned only after fsync has succeeded.
    const bool written = ::write(created, bytes.data(), size_t(bytes.size())) == bytes.size() && ::fsync(created) == 0;
    ::close(created);
    if (!written) {
        ::unlink(native.constData());
        throw AppError(QStringLiteral("%1 %2 can't be written.").arg(what, path));
    }
    return true;
}

QByteArray randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return base64Url(raw);
}

QString sha256Hex(QByteArrayView data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(data.data()), quint64(data.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Two empty strings are equal; returning here keeps their possibly null pointers away from
    // sodium_memcmp.
    if (a.isEmpty()) {
        return true;
    }
    return sodium_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

} // namespace tandro::service
