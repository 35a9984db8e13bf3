#pragma once

#include <QLoggingCategory>

namespace pallix {

// What channel content and its web widgets write to the log, under "pallix.content".
Q_DECLARE_LOGGING_CATEGORY(lcContent)

} // namespace pallix
