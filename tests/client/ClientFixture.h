#pragma once

#include "ClientRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"
#include "client/PallixClient.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace clienttest {

// A Space with one account ("ada" / "ada-passphrase") whose current pair is access-0 / refresh-0.
inline void seedAccount(testspace::TestSpace& space, const QJsonObject& extra = {}) {
    QJsonObject account{{"login", "ada"},
                        {"password", "ada-passphrase"},
                        {"user", testspace::userRecord("u-1", "ada", "Ada Lovelace")},
                        {"access_token", "access-0"},
                        {"refresh_token", "refresh-0"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        account.insert(it.key(), it.value());
    }
    QJsonObject state = space.state();
    state.insert("accounts", QJsonArray{account});
    space.loadSeed(state);
}

// Records every pair the rotation callback receives, and what the Space had seen at that moment.
struct RotationLog {
    QList<QPair<QString, QString>> pairs;
    QList<int> requestsSeen;
    testspace::TestSpace* space = nullptr;
};

inline QCoro::Task<void> recordRotation(RotationLog* log, QString access, QString refresh) {
    log->pairs.append({access, refresh});
    // How many requests already carried the new token when the callback ran.
    int carried = 0;
    if (log->space) {
        for (const auto& request : log->space->requests()) {
            carried += request.bearerToken() == access ? 1 : 0;
        }
    }
    log->requestsSeen.append(carried);
    co_return;
}

inline pallix::TokensRotated rotationInto(RotationLog* log) {
    return [log](QString access, QString refresh) { return recordRotation(log, access, refresh); };
}

// Runs a task that is already under way, expecting it to throw E.
template <class E, class T> E expectThrow(QCoro::Task<T> task) {
    try {
        testkit::run(std::move(task));
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("the expected error was not thrown");
}

} // namespace clienttest
