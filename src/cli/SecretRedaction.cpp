// The five secret patterns, compiled once.
#include "cli/SecretRedaction.h"

#include <QRegularExpression>

#include <array>

namespace tandro {

namespace {

constexpr QLatin1StringView Replacement("[redacted]");

// Unicode properties give \b, \w and \s their Unicode meaning, so a key glued to an accented letter is no more a
// word of its own than one glued to a plain letter.
QRegularExpression secretPattern(const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

// One compiled set per thread: a pattern compiles lazily on its first match, and sharing that step between threads
// is not something to rely on.
const std::array<QRegularExpression, 5> &patterns()
{
    thread_local const std::array<QRegularExpression, 5> compiled{
        // An authorization value: the word bearer in any case, white space, and the token.
        secretPattern(R"((?i)bearer\s+[A-Za-z0-9._~+/=-]{8,})"),
        // This system's agent keys, route inbound tokens and route signing secrets.
        secretPattern(R"(\b(bv|bvt|bvs)_[A-Za-z0-9_-]{8,})"),
        // Provider API keys.
        secretPattern(R"(\bsk-[A-Za-z0-9_-]{8,})"),
        // GitHub's token prefixes: personal, OAuth, user-to-server, server-to-server, fine-grained.
        secretPattern(R"(\b(gh[pous]|github_pat)_[A-Za-z0-9_]{8,})"),
        // Any long base64-like or hexadecimal run, with its padding.
        secretPattern(R"(\b[A-Za-z0-9+/_-]{40,}={0,2})"),
    };
    return compiled;
}

} // namespace

QString redactSecrets(const QString &text)
{
    QString result = text;
    for (const QRegularExpression &pattern : patterns()) {
        result.replace(pattern, Replacement);
    }
    return result;
}

} // namespace tandro
