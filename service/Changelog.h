// The product site's changelog feed at /api/changelog: the project's own releases, compiled into the service, served
// to anyone (the About pane fetches it without credentials, and it has to work offline).
#pragma once

#include "service/HttpRouter.h"

#include <QByteArray>
#include <QString>

namespace tandro::service {

class Changelog
{
public:
    static inline const QString Prefix = QStringLiteral("/api/changelog");

    // The feed document as served, read once from the compiled-in resource.
    static const QByteArray &document();

    // GET (and HEAD) answer 200 with the document; any other method gets the agent API's {"error"} form.
    static void install(HttpRouter &router);
};

} // namespace tandro::service
