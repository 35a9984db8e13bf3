#pragma once

#include <QLoggingCategory>

namespace pallix {

// What the shared services write to the log, under "pallix.support".
Q_DECLARE_LOGGING_CATEGORY(lcSupport)

} // namespace pallix
