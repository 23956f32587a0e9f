// Secret redaction: every text that quotes what a CLI printed passes here before it is shown, stored or sent.
#pragma once

#include <QString>

namespace tandro {

// The text with bearer tokens, this system's agent keys, route tokens and signing secrets ("bv_", "bvt_",
// "bvs_"), provider API keys ("sk-"), GitHub tokens and long base64-like or hexadecimal runs (40 characters or
// more) each replaced by "[redacted]". The patterns run in that order, each over the result of the one before.
// Pure and thread-safe; never fails.
QString redactSecrets(const QString &text);

} // namespace tandro
