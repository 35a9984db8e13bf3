/*
 * Defines the logging category that the header declares, with "pallix.model" as its name.
 */
#include "model/ModelLog.h"

namespace pallix {

Q_LOGGING_CATEGORY(lcModel, "pallix.model")

} // namespace pallix
