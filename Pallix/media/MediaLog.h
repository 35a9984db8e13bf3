#pragma once

#include <QLoggingCategory>

namespace pallix {

// What calls and their media write to the log, under "pallix.meetings".
Q_DECLARE_LOGGING_CATEGORY(lcMeetings)

} // namespace pallix
