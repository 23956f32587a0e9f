// The changelog feed's route.
#include "service/Changelog.h"

#include "service/AgentApi.h"

#include <QFile>

namespace tandro::service {

const QByteArray &Changelog::document()
{
    static const QByteArray bytes = [] {
        QFile file(QStringLiteral(":/tandro/service/changelog.json"));
        // Compiled in, so its absence is a fault of the build.
        if (!file.open(QIODevice::ReadOnly)) {
            qFatal("The service's changelog resource is missing.");
        }
        return file.readAll();
    }();
    return bytes;
}

void Changelog::install(HttpRouter &router)
{
    // Read now, on the worker thread before any request, so the first answer does not pay for the read.
    document();
    router.table(Prefix, [](const RouteError &error) { return agentError(error.status, error.message); })
        .add({.method = "GET",
              .path = QString(),
              .auth = RouteAuth::none,
              .body = RouteBody::bytes,
              .bodyLimit = 0,
              .handler = answerAtOnce([](const RouteRequest &) {
                  HttpResponse response;
                  response.status = 200;
                  response.body = document();
                  response.setHeader("Content-Type", "application/json; charset=utf-8");
                  return response;
              })});
}

} // namespace tandro::service
