/*
 * Turns a notification's payload into a destination: the nested dictionary is taken out first,
 * then each identifier is read from it on its own, so one bad value leaves the others usable.
 */
#include "model/PushDestination.h"

namespace pallix {

std::optional<QVariantMap> routingDictionary(const QVariantMap& userInfo) {
    const QVariant value = userInfo.value(QStringLiteral("r"));
    // A missing key gives an invalid QVariant, which fails this type test too.
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value.toMap();
}

std::optional<QString> routingText(const QVariantMap& routing, const char* key) {
    const QVariant value = routing.value(QLatin1String(key));
    // Nothing is converted: a number 42 under the key gives no value, not "42".
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

PushDestination PushDestination::fromUserInfo(const QVariantMap& userInfo,
                                              std::optional<QString> callAction) {
    PushDestination destination;
    if (const auto routing = routingDictionary(userInfo)) {
        destination.accountHint = routingText(*routing, "account");
        destination.roomID = routingText(*routing, "room");
        destination.messageID = routingText(*routing, "message");
        destination.callID = routingText(*routing, "call");
    }
    // Set outside the branch, so the action is kept even when the payload has no routing.
    destination.callAction = std::move(callAction);
    return destination;
}

} // namespace pallix
