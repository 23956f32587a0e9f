// Agent-API refusals and agent-key tokens.
#include "store/AgentAPI.h"

#include "platform/Errors.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/random.h>

#include <cerrno>

namespace tandro {
namespace {

constexpr int TokenRandomBytes = 32;

} // namespace

QString agentAPIRefusalText(const QByteArray &body, const QString &fallback)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        return fallback;
    }
    const QJsonObject object = document.object();
    // One value of another type rejects the whole body: {"error":"Key revoked","code":4} gives the
    // fallback, though its "error" is a string. An empty object passes the loop and falls back
    // below, as its missing member reads as empty text.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            return fallback;
        }
    }
    const QString message = object.value(QStringLiteral("error")).toString();
    return message.trimmed().isEmpty() ? fallback : message;
}

bool systemSecureRandom(char *bytes, std::size_t count)
{
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // carries on from what is already filled. After a false return the buffer may be partly filled
    // and must not be used.
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += std::size_t(got);
    }
    return true;
}

QString makeAgentKeyToken(const SecureRandomSource &random)
{
    QByteArray bytes(TokenRandomBytes, Qt::Uninitialized);
    if (!random(bytes.data(), std::size_t(bytes.size()))) {
        throw AppError(QStringLiteral("Tandro couldn't make a key because the system's secure random source failed. "
                                      "Please try again."));
    }
    // 32 bytes encode to 44 characters, the last a "=" of padding; dropping it leaves 43, and the
    // prefix makes 46.
    return QStringLiteral("bv_") +
           QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace tandro
