// The quiet failure of the Store's signed-in check.
#pragma once

#include <exception>

namespace tandro {

// The backend client holds no session, or one of another user than the Store's: the refresh attempt ends without a
// message. Deliberately not an AppError, so nothing shows it.
class SignedOutError final : public std::exception
{
public:
    const char *what() const noexcept override { return "signed out"; }
};

} // namespace tandro
