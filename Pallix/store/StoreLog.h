#pragma once

#include <QLoggingCategory>

namespace pallix {

// What the store and its realtime socket write to the log, under "pallix.store".
Q_DECLARE_LOGGING_CATEGORY(lcStore)

} // namespace pallix
