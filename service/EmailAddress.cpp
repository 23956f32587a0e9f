// The stored form of an e-mail address.
#include "service/EmailAddress.h"

namespace tandro::service {

QString normalizedEmail(const QString &email)
{
    // Only the ends are trimmed; a space inside the address stays.
    return email.trimmed().toLower();
}

bool hasHiddenCharacter(QStringView email)
{
    for (qsizetype i = 0; i < email.size(); ++i) {
        char32_t character = email[i].unicode();
        // The bounds test guards the read of the next unit, so a high half at the very end counts
        // as lone.
        if (email[i].isHighSurrogate() && i + 1 < email.size() && email[i + 1].isLowSurrogate()) {
            character = QChar::surrogateToUcs4(email[i], email[i + 1]);
            // Steps past the low half, which the next turn would otherwise refuse as lone.
            ++i;
        } else if (email[i].isSurrogate()) {
            return true;
        }
        // Needs the joined code point: U+E0001, a format character, arrives as DB40 DC01.
        const QChar::Category category = QChar::category(character);
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            return true;
        }
    }
    return false;
}

} // namespace tandro::service
