/*
 * Defines the logging category that the media engine's messages are filed under.
 */
#include "media/MediaLog.h"

namespace pallix {

Q_LOGGING_CATEGORY(lcMedia, "pallix.media")

} // namespace pallix
