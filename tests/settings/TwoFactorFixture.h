#pragma once

// The app signed in to the demo Space on loopback, with an in-memory keychain, for the two-factor
// setup and the enrolment screen.

#include "MemoryKeychain.h"
#include "TestSpace.h"

#include "app/PallixApp.h"

#include <QJsonObject>
#include <QList>

#include <memory>

namespace twofactortest {

struct Fixture {
    // requireMfa: the Space requires a second factor that no user has turned on.
    explicit Fixture(bool requireMfa = false);
    ~Fixture();

    testspace::TestSpace space;
    testkit::MemoryKeychain keys;
    std::unique_ptr<pallix::PallixApp> app;

    // Signs in as one of the demo accounts ("demo", "mira", ...); a second one is added beside the first.
    bool signIn(const QString& login);
    QString accountID(const QString& login) const;

    QList<testspace::Request> api(const QByteArray& method, const QString& pattern) const {
        return space.requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + pattern);
    }
    // Where in the request log the first request to the path comes; -1 when none did.
    int firstIndexOf(const QByteArray& method, const QString& path) const;
};

} // namespace twofactortest
