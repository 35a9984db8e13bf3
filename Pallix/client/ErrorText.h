#pragma once

#include "support/Cancellation.h"

#include <QString>

#include <exception>

namespace pallix {

// The sentence to show for a failure: the Space's own message (or that of one of our checks) for a
// PallixAPIError, the caller's fallback for anything else. Nothing else about an error reaches the user.
QString errorMessage(const std::exception_ptr& error, const QString& fallback);
QString errorMessage(const std::exception& error, const QString& fallback);

// isCancellation (support/Cancellation.h) tells the failures that are never shown.
using pallix::isCancellation;

} // namespace pallix
