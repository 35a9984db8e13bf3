/*
 * Runs the app object against a seeded test Space and adds sign-in and lookups in the request log.
 * The Space is seeded and, if asked, made to require a second factor before it listens; the app is
 * built after that and its restore is awaited. Calls to signIn() therefore start from a settled
 * app.
 */
#include "TwoFactorFixture.h"

#include "MfaRoutes.h"
#include "TestKit.h"

#include "accounts/AccountStore.h"
#include "app/AccountActions.h"

#include <QSettings>

namespace twofactortest {

using namespace pallix;

Fixture::Fixture(bool requireMfa) {
    // Settings left by an earlier test would otherwise carry over.
    QSettings().clear();
    space.loadSeedFile(testkit::sourceDir() + QStringLiteral("/tools/testspace/seed/demo.json"));
    if (requireMfa) {
        testspace::requireSecondFactor(space);
    }
    space.listen();
    app = std::make_unique<PallixApp>(keys.store());
    testkit::run(app->accounts().ensureRestored());
}

Fixture::~Fixture() {
    app.reset();
    // Work cancelled with the app ends from the event loop.
    QCoreApplication::sendPostedEvents();
}

bool Fixture::signIn(const QString& login) {
    // With an account already active, the flow for adding one has to be opened first.
    if (app->accounts().account()) {
        app->accountActions().beginAddingAccount(space.baseUrl());
    }
    testkit::run(
        app->accountActions().signIn(space.baseUrl().toString(), login, QStringLiteral("pallix-demo")));
    return app->accounts().account() && app->accounts().account()->username == login;
}

QString Fixture::accountID(const QString& login) const {
    for (const StoredAccount& account : app->accounts().signedInAccounts()) {
        if (account.username == login) {
            return account.id;
        }
    }
    return {};
}

int Fixture::firstIndexOf(const QByteArray& method, const QString& path) const {
    const QList<testspace::Request> all = space.requests();
    const QString full = QString::fromLatin1(testspace::TestSpace::apiPrefix) + path;
    for (int i = 0; i < all.size(); ++i) {
        // The query is cut off before comparing, so "/x?limit=5" counts as "/x".
        if (all[i].method == method && all[i].path().section(QLatin1Char('?'), 0, 0) == full) {
            return i;
        }
    }
    return -1;
}

} // namespace twofactortest
