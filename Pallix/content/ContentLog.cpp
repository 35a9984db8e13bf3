/*
 * Defines the logging category that the header declares, once for the program.
 */
#include "content/ContentLog.h"

namespace pallix {

Q_LOGGING_CATEGORY(lcContent, "pallix.content")

} // namespace pallix
