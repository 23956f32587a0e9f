// What the Store's agent-API calls share: the sentence of a refusal, and the making of agent keys (random token,
// digest) that the account stores only as a hash and a short prefix.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

namespace tandro {

// The site's sentence from a refused request: only a JSON object whose every value is a string counts, and then
// only its non-blank "error" member; anything else gives `fallback`.
QString agentAPIRefusalText(const QByteArray &body, const QString &fallback);

// Fills the buffer with secure random bytes; false when the source failed.
using SecureRandomSource = std::function<bool(char *bytes, std::size_t count)>;
// The system's source (getrandom).
bool systemSecureRandom(char *bytes, std::size_t count);

// A new agent key: "bv_" and 32 secure random bytes in URL-safe Base64 without padding (46 characters). Throws
// AppError when the source fails: a weaker key is never made instead.
QString makeAgentKeyToken(const SecureRandomSource &random = systemSecureRandom);
// The 64 lower-case hexadecimal digits of the SHA-256 of the text's UTF-8 bytes.
QString sha256Hex(const QString &text);

} // namespace tandro
