#pragma once

// The room details over a store signed in to a test Space on loopback (testkit::SignedIn); the
// signed-in user is a Space administrator unless a test says otherwise.

#include "DetailsRoutes.h"
#include "SignedIn.h"
#include "StoreRoutes.h"

#include <QJsonArray>

namespace detailstest {

using namespace pallix;

using testkit::record;

inline QJsonObject person(const QString& id, const QString& name, bool admin = false) {
    QJsonObject user = testspace::makeUser(id, name);
    user.insert("is_admin", admin);
    return user;
}

inline QJsonObject guest(const QString& id, const QString& name, const QString& server) {
    QJsonObject user = testspace::makeUser(id, name);
    user.insert("is_local", false);
    user.insert("server_id", server);
    user.insert("qualified_id", id + "@" + server);
    return user;
}

inline QJsonObject channel(const QString& id, const QString& role = QStringLiteral("member"),
                           bool local = true) {
    QJsonObject room = testspace::makeRoom(id, QStringLiteral("channel"), id);
    room.insert("slug", id);
    room.insert("is_local", local);
    if (!role.isEmpty()) {
        room.insert("my_membership", QJsonObject{{"id", "mem-" + id},
                                                 {"role", role},
                                                 {"joined_at", "2026-01-01T09:00:00Z"},
                                                 {"muted", false}});
    }
    return room;
}

struct Fixture : testkit::SignedIn {
    explicit Fixture(bool admin = true)
        : SignedIn({.people = {person("u-ada", "Ada Lovelace", admin)}}) {}

    // A new record of the signed-in user from the Space, with this Space role.
    void setAdmin(bool admin) {
        User user = *accounts->user();
        user.is_admin = admin;
        accounts->setUser(user);
    }
    // The active account's Space now answers at that address.
    void moveSpaceTo(const QUrl& url) {
        StoredAccount account = *accounts->account();
        account.serverURL = url.toString();
        accounts->setAccount(account);
    }
};

} // namespace detailstest
