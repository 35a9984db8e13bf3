#pragma once

// Bodies of the requests that create an account; the client sends them with its own sign-in calls.

#include <QString>

#include <nlohmann/json.hpp>

namespace pallix::requests {

// What redeeming an invitation code creates: the new account's details as the form holds them.
struct Registration {
    QString username;
    QString displayName;
    QString email;
    QString password;
    QString confirmation;
    QString timezone;
};
// Names and address trimmed; the passwords and the time zone as given.
nlohmann::json registrationBody(const Registration& registration);

} // namespace pallix::requests
