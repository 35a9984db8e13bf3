#pragma once

#include "client/ApiPath.h"

#include <QString>

namespace pallix::callpaths {

// Built outside the coroutines: GCC 12 miscompiles initializer lists inside a co_await expression.
inline QString call(const QString& callID) {
    return apiPath({QStringLiteral("calls"), callID});
}
inline QString callAction(const QString& callID, const QString& action) {
    return apiPath({QStringLiteral("calls"), callID, action});
}
inline QString roomCalls(const QString& roomID) {
    return apiPath({QStringLiteral("rooms"), roomID, QStringLiteral("calls")});
}
inline QString roomActiveCall(const QString& roomID) {
    return apiPath({QStringLiteral("rooms"), roomID, QStringLiteral("calls"), QStringLiteral("active")});
}

} // namespace pallix::callpaths
