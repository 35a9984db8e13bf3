// Each account's push registrations and device-binding tokens, and finding an account from what a
// notification or a link carries.
#include "accounts/AccountStore.h"

#include "accounts/AccountStoreInternal.h"
#include "client/SpaceURL.h"

#include <openssl/rand.h>

namespace pallix {

using namespace accountstore;

namespace {

// Turns the flag into the kind that the keychain keys are built from, so alert and voip secrets of
// one account are looked up separately.
PushRegistrationRecord::Kind kindOf(bool voip) {
    return voip ? PushRegistrationRecord::Kind::voip : PushRegistrationRecord::Kind::alert;
}

// 32 random bytes as unpadded base64url: 43 characters.
std::optional<QString> makeBindingToken() {
    // Left uninitialized because RAND_bytes fills it; on failure the buffer is dropped unread. 32
    // bytes encode to 44 base64 characters, one of them the padding that is cut off.
    QByteArray bytes(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1) {
        return std::nullopt;
    }
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// Edits a copy of the list and publishes it through the setter, which can then compare old with
// new and signal a real change. Returns false for an unknown ID. Nothing is saved here: callers
// persist.
bool AccountStore::changeAccountRecord(const QString& accountID,
                                       const std::function<void(StoredAccount&)>& change) {
    QList<StoredAccount> accounts = m_signedInAccounts;
    for (StoredAccount& entry : accounts) {
        if (entry.id != accountID) {
            continue;
        }
        change(entry);
        const StoredAccount updated = entry;
        setSignedInAccounts(accounts);
        // m_account is a separate copy of the active entry. Without this mirror the next
        // upsertAccount would write the old values back over the list.
        if (m_account && m_account->id == accountID) {
            setAccount(updated);
        }
        return true;
    }
    return false;
}

void AccountStore::storePushRegistration(const QString& accountID, bool voip, const QString& pushDeviceID,
                                         const QString& token) {
    const bool found = changeAccountRecord(accountID, [&](StoredAccount& entry) {
        // A record outlives a new gateway answer only for the same device identifier.
        if (voip) {
            // Storing "A" over "A" keeps the registration record; storing "B" over "A", or a first
            // identifier, clears it.
            if (entry.voipPushDeviceID != pushDeviceID) {
                entry.voipPushRegistration.reset();
            }
            entry.voipPushDeviceID = pushDeviceID;
        } else {
            if (entry.pushDeviceID != pushDeviceID) {
                entry.pushRegistration.reset();
            }
            entry.pushDeviceID = pushDeviceID;
            entry.gatewayRegistrationToken.reset();
        }
    });
    // For an account that is gone, no keychain entry is written that would then be left behind.
    if (!found) {
        return;
    }
    m_keychain.write(PushRegistrationRecord::registrationKey(accountID, kindOf(voip)), token);
    persistAccounts();
}

// Replaces just the registration record, and nullopt clears it; the device identifier and the
// keychain token stay as they are.
void AccountStore::updatePushRegistration(const QString& accountID, bool voip,
                                          std::optional<PushRegistrationRecord> record) {
    const bool found = changeAccountRecord(accountID, [&](StoredAccount& entry) {
        (voip ? entry.voipPushRegistration : entry.pushRegistration) = record;
    });
    if (found) {
        persistAccounts();
    }
}

// Undoes storePushRegistration for one kind. The binding token is left in the keychain, so a later
// registration gets the same one from bindingToken.
void AccountStore::clearPushRegistration(const QString& accountID, bool voip) {
    const bool found = changeAccountRecord(accountID, [&](StoredAccount& entry) {
        if (voip) {
            entry.voipPushDeviceID.reset();
            entry.voipPushRegistration.reset();
        } else {
            entry.pushDeviceID.reset();
            entry.pushRegistration.reset();
            entry.gatewayRegistrationToken.reset();
        }
    });
    if (!found) {
        return;
    }
    m_keychain.remove(PushRegistrationRecord::registrationKey(accountID, kindOf(voip)));
    persistAccounts();
}

// Hands out the stored token, or makes and stores one. Callers must expect nullopt: the keychain
// may be unreadable, or making or keeping the token may fail.
std::optional<QString> AccountStore::bindingToken(const QString& accountID, bool voip) {
    const QString key = PushRegistrationRecord::bindingKey(accountID, kindOf(voip));
    try {
        const std::optional<QString> stored = m_keychain.read(key);
        // An empty entry counts as absent and is replaced below.
        if (stored && !stored->isEmpty()) {
            return stored;
        }
    } catch (const Keychain::ReadError&) {
        // The keychain cannot say whether a token exists: a new one would break the Space's binding.
        return std::nullopt;
    }
    const std::optional<QString> made = makeBindingToken();
    if (!made || !m_keychain.write(key, *made)) {
        return std::nullopt;
    }
    // Another writer may have raced this one; only a token that is really kept is handed out.
    if (readOrNothing(m_keychain, key) != made) {
        return std::nullopt;
    }
    return made;
}

std::optional<StoredAccount> AccountStore::accountForHint(const QString& hint) const {
    for (const StoredAccount& account : m_signedInAccounts) {
        if (account.hint == hint) {
            return account;
        }
    }
    return std::nullopt;
}

// With two accounts in one Space the URL cannot tell them apart: the active one wins, otherwise
// the first in list order.
std::optional<StoredAccount> AccountStore::accountForServerURL(const QUrl& url) const {
    if (m_account && isSameSpaceURL(m_account->url(), url)) {
        return m_account;
    }
    for (const StoredAccount& account : m_signedInAccounts) {
        if (isSameSpaceURL(account.url(), url)) {
            return account;
        }
    }
    return std::nullopt;
}

} // namespace pallix
