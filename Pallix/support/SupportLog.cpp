/*
 * Defines the logging category that the header only declares.
 */
#include "support/SupportLog.h"

namespace pallix {

// Without a level argument, debug messages start enabled.
Q_LOGGING_CATEGORY(lcSupport, "pallix.support")

} // namespace pallix
