#pragma once

#include "accounts/AccountStore.h"

#include "SnapshotFixture.h"

#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace fixture {

// A stored account of the Space at serverURL; its id is userID + "@testspace".
pallix::StoredAccount account(const QString& userID, const QString& serverURL, const QString& hint = {});

// The Space's record of a signed-in account: user userID named userID + "-name", with its tokens.
QJsonObject seedAccount(const QString& userID, const QString& access, const QString& refresh);
// The accounts records u1..uN with tokens a1/r1..aN/rN.
QJsonArray seedAccounts(int count);
// The seed of a Space with `count` such accounts, its server record ("testspace" when none is
// given) and further top-level keys.
QJsonObject spaceSeed(int count, QJsonObject server = {}, const QJsonObject& more = {});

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
