#include "store/StoreLog.h"

namespace pallix {

Q_LOGGING_CATEGORY(lcStore, "pallix.store")

} // namespace pallix
