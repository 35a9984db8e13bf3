#include "media/MediaLog.h"

namespace pallix {

Q_LOGGING_CATEGORY(lcMeetings, "pallix.meetings")

} // namespace pallix
