#pragma once

#include <QString>

#include <optional>

namespace pallix {

// Where a tapped notification leads.
struct PushDestination {
    std::optional<QString> accountHint;
    std::optional<QString> roomID;
    std::optional<QString> messageID;
    std::optional<QString> callID;
    std::optional<QString> callAction;

    friend bool operator==(const PushDestination&, const PushDestination&) = default;
};

} // namespace pallix
