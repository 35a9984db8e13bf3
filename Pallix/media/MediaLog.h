#pragma once

#include <QLoggingCategory>

namespace pallix {

// What the media engine writes to the log, under "pallix.media".
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

} // namespace pallix
