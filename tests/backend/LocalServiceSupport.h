// The local service in-process for the tests of its clients (the backend client, the session).
#pragma once

#include "backend/BackendConfig.h"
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

} // namespace tandro::test
