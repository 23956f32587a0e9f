// The sentence of a failure the listener shows after its prefix ("Couldn't reach Tandro: " + this).
#pragma once

#include "platform/Errors.h"

#include <QString>

#include <exception>

namespace tandro {

inline QString failureSentence(const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        return appError->message();
    }
    return QString::fromUtf8(error.what());
}

} // namespace tandro
