// The local service in-process for the tests of its clients (the backend client, the session).
#pragma once

#include "backend/BackendConfig.h"
#include "platform/SiteLinks.h"
#include "service/Service.h"

#include <QString>

#include <memory>

namespace tandro::test {

// A started service keeping its data in `folder`, with the cheapest password hashing so tests stay quick.
inline std::unique_ptr<service::Service> startLocalService(const QString &folder, service::ServiceOptions options = {})
{
    options.dataFolder = folder;
    options.passwordHashCost = service::PasswordHashCost::minimum;
    auto backend = std::make_unique<service::Service>(options);
    backend->start();
    return backend;
}

// How a client reaches `backend`.
inline BackendConfig localServiceConfig(const service::Service &backend)
{
    BackendConfig config;
    config.projectURL = backend.url();
    config.publishableKey = backend.publishableKey();
    return config;
}

// Makes `backend` the web site as well, as the app's start does with the embedded service, so the site's links (the
// set-up lines, the feed, the file lock) carry its address; false when a link was read already. SiteLinks'
// resetForTesting() forgets it.
inline bool useAsSite(const service::Service &backend)
{
    SiteLinks::resetForTesting();
    return SiteLinks::configure(BackendLocation{backend.url(), backend.publishableKey(), backend.url()});
}

} // namespace tandro::test
