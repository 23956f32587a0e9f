// The stored form of an e-mail address.
#include "service/EmailAddress.h"

namespace tandro::service {

QString normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

} // namespace tandro::service
