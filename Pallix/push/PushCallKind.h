#pragma once

#include <QVariantMap>

#include <optional>

namespace pallix {

enum class PushCallKind { ringing, ongoing, cancelled };
// The call kind of a notification payload's "r" dictionary; nothing when it is not about a call.
std::optional<PushCallKind> pushCallType(const std::optional<QVariantMap>& info);

} // namespace pallix
