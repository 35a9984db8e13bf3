#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace pallix {

// Where a tapped notification or a call action leads; the app shell follows it.
struct PushDestination {
    std::optional<QString> accountHint;
    std::optional<QString> roomID;
    std::optional<QString> messageID;
    std::optional<QString> callID;
    std::optional<QString> callAction; // "answer", "decline", "join"

    // From a notification's user info: its routing dictionary "r", text values only.
    static PushDestination fromUserInfo(const QVariantMap& userInfo,
                                        std::optional<QString> callAction = std::nullopt);

    friend bool operator==(const PushDestination&, const PushDestination&) = default;
};

// The routing dictionary "r" of a payload, or nothing when it is missing or not a dictionary.
std::optional<QVariantMap> routingDictionary(const QVariantMap& userInfo);

// A value of the routing dictionary when it is text.
std::optional<QString> routingText(const QVariantMap& routing, const char* key);

} // namespace pallix
