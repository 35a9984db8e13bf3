#pragma once

#include <QLoggingCategory>

namespace pallix {

// What the application shell and its windows write to the log, under "pallix.app".
Q_DECLARE_LOGGING_CATEGORY(lcApp)

} // namespace pallix
