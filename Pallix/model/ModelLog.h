#pragma once

#include <QLoggingCategory>

namespace pallix {

// What the data model write to the log, under "pallix.model".
Q_DECLARE_LOGGING_CATEGORY(lcModel)

} // namespace pallix
