/*
 * Turns a failure into a sentence: the exception_ptr form rethrows it to reach the object, then
 * leaves the choice to the reference form, which tests the type.
 */
#include "client/ErrorText.h"

#include "client/ApiError.h"

namespace pallix {

QString errorMessage(const std::exception& error, const QString& fallback) {
    if (auto api = dynamic_cast<const PallixAPIError*>(&error)) {
        return api->message;
    }
    return fallback;
}

QString errorMessage(const std::exception_ptr& error, const QString& fallback) {
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error) {
        return fallback;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorMessage(e, fallback);
    } catch (...) {
        return fallback;
    }
}

} // namespace pallix
