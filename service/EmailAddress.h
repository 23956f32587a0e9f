// E-mail addresses as the service stores them. Sign-up, sign-in, every lookup and the board's staff list use this
// one normalisation, and then compare exactly: two spellings are one account only when they store the same text.
#pragma once

#include <QString>

namespace tandro::service {

// Trimmed and lower-cased (Unicode lower case: a Kelvin sign becomes "k", a long s stays itself).
QString normalizedEmail(const QString &email);

} // namespace tandro::service
