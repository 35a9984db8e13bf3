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

    // From a notification's user info: its routing dictionary "r", text values only
    // (push/PushDestination.cpp).
    static PushDestination fromUserInfo(const QVariantMap& userInfo,
                                        std::optional<QString> callAction = std::nullopt);

    friend bool operator==(const PushDestination&, const PushDestination&) = default;
};

} // namespace pallix
