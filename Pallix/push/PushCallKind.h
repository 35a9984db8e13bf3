#pragma once

#include "meetings/CallRing.h"
#include "model/PushDestination.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace pallix {

// The routing dictionary "r" of a payload, or nothing when it is missing or not a dictionary.
std::optional<QVariantMap> routingDictionary(const QVariantMap& userInfo);

// A value of the routing dictionary when it is text.
std::optional<QString> routingText(const QVariantMap& routing, const char* key);

} // namespace pallix
