// Proof-key code exchange (RFC 7636): the secret verifier a client keeps and the S256 challenge it sends.
#pragma once

#include <QString>

namespace tandro {

// A fresh verifier: 112 lower-case hex digits from the system's secure random source (within the 43 to 128
// characters of [A-Za-z0-9._~-] that the protocol allows).
QString makeCodeVerifier();

// The S256 challenge of a verifier: base64url without padding of its SHA-256.
QString codeChallenge(const QString &verifier);

} // namespace tandro
