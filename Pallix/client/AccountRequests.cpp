#include "client/AccountRequests.h"

namespace pallix::requests {

nlohmann::json registrationBody(const Registration& registration) {
    return nlohmann::json{
        {"username", registration.username.trimmed().toStdString()},
        {"display_name", registration.displayName.trimmed().toStdString()},
        {"email", registration.email.trimmed().toStdString()},
        {"password", registration.password.toStdString()},
        {"password_confirmation", registration.confirmation.toStdString()},
        {"timezone", registration.timezone.toStdString()},
    };
}

} // namespace pallix::requests
