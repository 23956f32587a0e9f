// E-mail addresses as the service stores them. Sign-up, sign-in, every lookup and the board's staff list use this
// one normalisation, and then compare exactly: two spellings are one account only when they store the same text.
#pragma once

#include <QString>
#include <QStringView>

namespace tandro::service {

// Trimmed and lower-cased (Unicode lower case: a Kelvin sign becomes "k", a long s stays itself).
QString normalizedEmail(const QString &email);

// Whether the address holds a character nobody sees or types as part of an address: a control or format character
// (Unicode Cc or Cf, such as U+FEFF, U+200B, U+2060 or a soft hyphen) or half of a surrogate pair, which can't be
// stored as written. Such an address could pass for another that differs only by it.
bool hasHiddenCharacter(QStringView email);

} // namespace tandro::service
