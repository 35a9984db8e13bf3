/*
 * Sets up what the push tests run against: two loopback servers, settings in a temporary
 * directory, a keychain in memory, and an account store and push service built on them. addAccount
 * seeds a user on the Space and gives the client side the same tokens, so both ends agree from the
 * start. Both servers append to one log, which lets a test compare the order of requests across
 * them. The helpers below run coroutines to their end and turn a thrown error into a value that
 * can be compared.
 */
#include "PushFixture.h"

#include "ClientRoutes.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace pushtest {

// Setting bit 28 keeps the top hex digit from being zero, so the number always has eight digits:
// 0x2a becomes "1000002a", not "2a".
QString uniqueHint() {
    return QString::number(QRandomGenerator::global()->generate() | 0x10000000u, 16).right(8);
}

World::World() {
    // Both servers must listen before their baseUrl() is read, here for the gateway and in
    // addAccount for the Space.
    space.listen();
    gateway.listen();
    space.loadSeed(QJsonObject{{"accounts", QJsonArray{}}, {"cursor", 0}});
    settings =
        std::make_unique<QSettings>(dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    CredentialStore memory = keychain.store();
    accounts = std::make_unique<AccountStore>(settings.get(), memory);
    push = std::make_unique<PushService>(accounts.get(), clock);
    push->setGatewayURL(gateway.baseUrl());
    QObject::connect(&space, &testspace::TestSpace::requestReceived, &space,
                     [this](const QByteArray& method, const QString& path) {
                         log << QStringLiteral("space %1 %2").arg(QString::fromLatin1(method), path);
                     });
    QObject::connect(&gateway, &testspace::PushGateway::requestReceived, &gateway,
                     [this](const QByteArray& method, const QString& path) {
                         log << QStringLiteral("gateway %1 %2").arg(QString::fromLatin1(method), path);
                     });
}

World::~World() {
    // Preview bindings live in the session's real Secret Service and outlast the process, so they
    // are deleted while the store can still list the hints.
    for (const StoredAccount& account : accounts->signedInAccounts()) {
        PushPreview::deleteBinding(account.hint);
    }
    // The service holds a plain pointer to the account store and so has to go first. Events still
    // queued are then handled while the servers and the clock exist.
    push.reset();
    accounts.reset();
    QCoreApplication::processEvents();
}

StoredAccount World::addAccount(const QString& userID, bool makeActive, const QString& serverID) {
    QJsonArray seeded = space.state().value("accounts").toArray();
    const QString token = QStringLiteral("token-") + userID;
    seeded.append(QJsonObject{{"user", testspace::userRecord(userID, userID)},
                              {"login", userID},
                              {"password", "secret-password"},
                              {"access_token", token},
                              {"refresh_token", QStringLiteral("refresh-") + token}});
    space.state().insert("accounts", seeded);

    StoredAccount account;
    account.id = userID + QLatin1Char('@') + serverID;
    account.serverURL = space.baseUrl().toString();
    account.serverID = serverID;
    account.username = userID;
    account.userID = userID;
    // A fresh hint for each account keeps its Secret Service item apart from those of tests
    // running in parallel.
    account.hint = uniqueHint();
    account.deviceID = QStringLiteral("device-") + userID;
    keychain.insert(Keychain::accessKey(account.id), token);
    keychain.insert(Keychain::refreshKey(account.id), QStringLiteral("refresh-") + token);
    QList<StoredAccount> list = accounts->signedInAccounts();
    list.append(account);
    accounts->setSignedInAccounts(list);
    if (makeActive) {
        activate(account);
    }
    return account;
}

StoredAccount World::current(const QString& accountID) const {
    for (const StoredAccount& account : accounts->signedInAccounts()) {
        if (account.id == accountID) {
            return account;
        }
    }
    return {};
}

void World::activate(const StoredAccount& account) {
    // Looks the account up again by id, because the caller's copy may predate a registration and
    // lack its push fields.
    accounts->setAccount(current(account.id));
    testkit::run(accounts->client()->configure(space.baseUrl(), QStringLiteral("token-") + account.userID,
                                               QStringLiteral("refresh-token-") + account.userID));
}

void World::remove(const QString& accountID) {
    QList<StoredAccount> list = accounts->signedInAccounts();
    list.removeIf([&](const StoredAccount& account) { return account.id == accountID; });
    accounts->setSignedInAccounts(list);
    if (accounts->account() && accounts->account()->id == accountID) {
        accounts->setAccount(std::nullopt);
    }
}

void World::registerAccount(const QString& accountID, const QString& token) {
    testkit::run(push->registerWithGateway(token, current(accountID)));
}

std::exception_ptr failureOf(QCoro::Task<void> task) {
    try {
        testkit::run(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Rethrowing is the way to get at the type behind an exception_ptr. A null pointer and an
// exception of another type both give an empty string, so an empty code alone does not mean
// success.
QString apiCode(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const PallixAPIError& e) {
        return e.code;
    } catch (...) {
    }
    return {};
}

QString apiMessage(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const PallixAPIError& e) {
        return e.message;
    } catch (...) {
    }
    return {};
}

} // namespace pushtest
