#pragma once

#include "meetings/CallManager.h"
#include "model/PushDestination.h"
#include "model/SyncEvent.h"
#include "push/PushService.h"
#include "store/StoreLinks.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

class AccountStore;

// The forced two-factor enrolment screen comes with the settings subsystem; until then the root
// view shows a placeholder in its place.

} // namespace pallix
