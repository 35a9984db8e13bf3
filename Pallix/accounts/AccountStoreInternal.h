#pragma once

// Helpers shared by the files of AccountStore; not for other users.
#include "accounts/Keychain.h"
#include "accounts/StoredAccount.h"
#include "client/ApiError.h"

#include <QList>
#include <QSettings>
#include <QString>

#include <exception>
#include <optional>

namespace pallix::accountstore {

// Reads a value the way the stores do: a failed read counts as no value.
inline std::optional<QString> readOrNothing(const CredentialStore& keychain, const QString& key) {
    try {
        return keychain.read(key);
    } catch (const Keychain::ReadError&) {
        return std::nullopt;
    }
}

inline QString settingsText(const QSettings* settings, const char* key) {
    const QVariant value = settings->value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

inline const StoredAccount* findAccount(const QList<StoredAccount>& accounts, const QString& id) {
    for (const StoredAccount& account : accounts) {
        if (account.id == id) {
            return &account;
        }
    }
    return nullptr;
}

inline std::optional<qint64> apiStatus(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PallixAPIError& apiError) {
        return apiError.status;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace pallix::accountstore
