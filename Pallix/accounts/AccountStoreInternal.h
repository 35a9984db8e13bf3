#pragma once

// Helpers shared by the files of AccountStore; not for other users.
#include "accounts/Keychain.h"
#include "accounts/StoredAccount.h"
#include "client/ApiError.h"

#include <QList>
#include <QPointer>
#include <QSettings>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace pallix {
class AccountStore;
}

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

// How loading the active account's user ended.
enum class UserLoad {
    superseded,   // the store went away, or another account (or none) became active meanwhile
    loaded,       // the Space's record is the user; tokens published and the Space's info loaded
    forbidden,    // 403: no user, and the account's local data is discarded
    unauthorized, // 401: the saved sign-in is dropped and the client moved on to what is active now
    failed,       // any other failure; a cached user stays
};

// The one way an account that becomes active gets its user: the cached record at once, so the
// window has a name before the Space answers, then the Space's own ("/auth/me"). Every failure
// is reported as the store's last error. When `restoring`, showing the cached user ends the
// restore's waiting state.
QCoro::Task<UserLoad> loadActiveUser(QPointer<AccountStore> store, StoredAccount account, bool restoring);

} // namespace pallix::accountstore
