#pragma once

#include "accounts/AccountStore.h"

#include "SnapshotFixture.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace fixture {

// A stored account of the Space at serverURL; its id is userID + "@testspace".
pallix::StoredAccount account(const QString& userID, const QString& serverURL, const QString& hint = {});

// Settings in a temporary file, an in-memory keychain and a snapshot cache in a temporary folder.
struct StoreWorld {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    MemoryKeychain keychain;
    std::unique_ptr<pallix::LocalMessageCache> cache;

    StoreWorld();
    // Writes the list and the active identifier the way an earlier run left them.
    void remember(const QList<pallix::StoredAccount>& accounts, const QString& activeID = {});
    void giveTokens(const QString& accountID, const QString& access, const QString& refresh);
    std::unique_ptr<pallix::AccountStore> makeStore();
};

// The call controller as the account store sees it, counting what it is told.
class RecordingCallManager : public pallix::CallManagerInterface {
public:
    int updates = 0;
    bool supportsCalls = false;
    void updateSupportsCalls(const pallix::ServerInfo& info) override {
        ++updates;
        supportsCalls = info.supportsCalls();
    }
};

} // namespace fixture
