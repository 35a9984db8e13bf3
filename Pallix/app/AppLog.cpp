#include "app/AppLog.h"

namespace pallix {

Q_LOGGING_CATEGORY(lcApp, "pallix.app")

} // namespace pallix
