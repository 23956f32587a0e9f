// Stand-ins for the Store's refresh, refetch and error report until its loading and sync land: the report shows the
// message; refresh and refetch read nothing yet.
#include "store/Store.h"

namespace tandro {

QCoro::Task<> Store::refresh(bool)
{
    co_return;
}

QCoro::Task<> Store::refetch(QList<QUuid>, QList<QUuid>)
{
    co_return;
}

void Store::reportError(const std::exception &error)
{
    if (dynamic_cast<const CancelledError *>(&error)) {
        return;
    }
    setErrorMessage(QString::fromUtf8(error.what()));
}

} // namespace tandro
