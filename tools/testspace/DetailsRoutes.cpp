/*
 * Serves the people and integrations side of a room: the user directory, adding members, shares,
 * and webhooks with their deliveries, and it tells connected users who is online. Handlers keep
 * their data in the Space's JSON state and are wrapped in detailsSignedIn or adminOnly, which
 * settle 401 and 403 before the handler runs; a delivery to a webhook is checked by the secret in
 * its address instead. Webhooks are found by id across rooms, changed as a copy and written back
 * as a whole list. Presence works apart from the routes: a tracker owned by the Space listens to
 * its socket signals and pushes events.
 */
#include "DetailsRoutes.h"

#include "ActionRoutes.h"
#include "ClientRoutes.h"
#include "StoreRoutes.h"
#include "TestSpace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <QTimer>

namespace testspace {

namespace {

// A fixed time, so that seeded records come out the same in every run.
const QString detailsStamp = QStringLiteral("2026-01-02T10:00:00Z");

// Returns the refusal, or nothing when the request may go on. The user is written in both cases,
// so the pointer must not be null.
std::optional<Reply> detailsRequireUser(TestSpace& space, const Request& request, QJsonObject* user) {
    *user = space.userForToken(request.bearerToken());
    if (user->isEmpty()) {
        return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
    }
    return std::nullopt;
}

// Turns a handler that also takes the signed-in user into a plain one. The handle is copied into
// the result because the route keeps that long after this call has returned.
template <class Handle> Handler detailsSignedIn(TestSpace* space, Handle handle) {
    return [space, handle](const Request& request) {
        QJsonObject user;
        if (auto refused = detailsRequireUser(*space, request, &user)) {
            return *refused;
        }
        return handle(request, user);
    };
}

// Built on detailsSignedIn, so a missing sign-in gives 401 and only a known user without is_admin
// gets 403. A record that lacks is_admin counts as no administrator.
template <class Handle> Handler adminOnly(TestSpace* space, Handle handle) {
    return detailsSignedIn(space, [handle](const Request& request, const QJsonObject& user) {
        if (!user.value("is_admin").toBool()) {
            return Reply::error(403, QStringLiteral("forbidden"),
                                QStringLiteral("Only administrators can manage webhooks."));
        }
        return handle(request, user);
    });
}

// One counter in the state serves every prefix, which keeps ids apart across kinds. In a fresh
// state, creating a webhook takes two numbers: "wh-1" for itself and "secret-2" for its secret.
QString detailsNextID(TestSpace& space, const QString& prefix) {
    const int next = space.state().value("next_id").toInt(1);
    space.state().insert("next_id", next + 1);
    return QStringLiteral("%1-%2").arg(prefix).arg(next);
}

bool hasRoom(TestSpace& space, const QString& roomId) {
    for (const QJsonValue& room : space.state().value("rooms").toArray()) {
        if (room.toObject().value("id").toString() == roomId) {
            return true;
        }
    }
    return false;
}

// A "users" list in the state is taken as the whole directory, even when it is empty. Otherwise
// people are gathered from the accounts and then from the members of each room.
QJsonArray directory(TestSpace& space) {
    if (space.state().contains("users")) {
        return space.state().value("users").toArray();
    }
    QJsonArray users;
    QSet<QString> seen;
    auto add = [&](const QJsonObject& user) {
        const QString id = user.value("id").toString();
        // The first record with an id wins, so an account's own record goes before the copies in
        // member lists. Records without an id are left out.
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            users.append(user);
        }
    };
    for (const QJsonValue& account : space.state().value("accounts").toArray()) {
        add(account.toObject().value("user").toObject());
    }
    const QJsonObject members = space.state().value("members").toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        for (const QJsonValue& member : it.value().toArray()) {
            add(member.toObject().value("user").toObject());
        }
    }
    return users;
}

QJsonArray webhooksOf(TestSpace& space, const QString& roomId) {
    return space.state().value("webhooks").toObject().value(roomId).toArray();
}

// Replaces the room's whole list, so callers must pass the webhooks they did not change as well.
void setWebhooks(TestSpace& space, const QString& roomId, const QJsonArray& webhooks) {
    QJsonObject all = space.state().value("webhooks").toObject();
    all.insert(roomId, webhooks);
    space.state().insert("webhooks", all);
}

// The room and index of a webhook; an empty room id when there is none.
QPair<QString, int> findWebhook(TestSpace& space, const QString& webhookId) {
    // Webhook routes carry no room, so every room's list is searched. The index fits the list as
    // it is now; use it before anything adds or removes a webhook.
    const QJsonObject all = space.state().value("webhooks").toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonArray list = it.value().toArray();
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].toObject().value("id").toString() == webhookId) {
                return {it.key(), i};
            }
        }
    }
    return {QString(), -1};
}

// Shared by the management routes and by deliveries, so an unknown webhook reads the same in both.
Reply webhookMissing() {
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("That webhook does not exist."));
}

// A new secret for the webhook, stored as its prefix only; the reply carries it once.
QJsonObject secretReply(TestSpace& space, QJsonObject& webhook) {
    // The first 32 of the 64 hex digits of the hash of a fresh id such as "secret-2". The counter
    // moves on each time, so a rotation gives another secret, while a run from the same state
    // gives the same one again.
    const QString secret =
        QString::fromLatin1(QCryptographicHash::hash(detailsNextID(space, QStringLiteral("secret")).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(32));
    // Changes the caller's webhook before the reply copies it, so the reply shows the new prefix.
    // Storing the webhook in its room's list is left to the caller.
    webhook.insert("secret_prefix", secret.left(8));
    // The whole secret stays on the Space only, to check what a delivery brings.
    QJsonObject secrets = space.state().value("webhook_secrets").toObject();
    // Overwrites the entry of an earlier secret, which is why the old address stops working after
    // a rotation.
    secrets.insert(webhook.value("id").toString(), secret);
    space.state().insert("webhook_secrets", secrets);
    // The id is appended directly, so a "webhook_url_base" in the state has to end with a slash.
    // The default leads to "/hooks/<id>/<secret>", the route that takes deliveries below.
    const QString base = space.state()
                             .value("webhook_url_base")
                             .toString(space.baseUrl().toString() + QStringLiteral("/hooks/"));
    return QJsonObject{{"webhook", webhook},
                       {"secret", secret},
                       {"url", base + webhook.value("id").toString() + QLatin1Char('/') + secret}};
}

} // namespace

// The prefix made here, "whsec_wh-1" for the id "wh-12", only fills the field until secretReply
// writes a real one. A webhook seeded with this alone has no entry in "webhook_secrets", so
// deliveries to it get 404 until it is rotated or a secret is seeded too.
QJsonObject makeWebhook(const QString& id, const QString& roomId, const QString& name, qint64 rate) {
    return QJsonObject{{"id", id},
                       {"room_id", roomId},
                       {"name", name},
                       {"secret_prefix", "whsec_" + id.left(4)},
                       {"bot_user_id", "bot-" + id},
                       {"enabled", true},
                       {"rate_limit_per_minute", rate},
                       {"created_at", detailsStamp}};
}

// The peer may read and post; uploading, inviting and sharing further are off.
QJsonObject makeShare(const QString& id, const QString& roomId, const QString& peer, const QString& status) {
    return QJsonObject{{"id", id},
                       {"room_id", roomId},
                       {"peer_server_id", peer},
                       {"permissions", QJsonObject{{"read", true},
                                                   {"post", true},
                                                   {"upload", false},
                                                   {"invite_users", false},
                                                   {"share_further", false}}},
                       {"status", status},
                       {"created_at", detailsStamp}};
}

// Sends one event with the fixed stamp as last_seen_at. It does not touch the tracker, so what is
// pushed here has no effect on whom the tracker counts as online.
void pushPresence(TestSpace& space, const QString& toUserId, const QString& userId, const QString& status) {
    space.pushEvent(
        QStringLiteral("user:") + toUserId,
        QJsonObject{{"type", "presence.changed"},
                    {"payload",
                     QJsonObject{{"user_id", userId}, {"status", status}, {"last_seen_at", detailsStamp}}}});
}

namespace {

// The first id is the listener, whose topic gets the event; the second is the person the event is
// about.
void sendPresence(TestSpace& space, const QString& toUserId, const QString& userId, const QString& status,
                  const QString& lastSeen) {
    space.pushEvent(
        QStringLiteral("user:") + toUserId,
        QJsonObject{
            {"type", "presence.changed"},
            {"payload", QJsonObject{{"user_id", userId}, {"status", status}, {"last_seen_at", lastSeen}}}});
}

// Counts someone as online for any of three reasons: an open socket that joined their topic, a
// call to markOnline, or a joined seat in a call that has not ended. The first two are kept here,
// the third is read from the state each time. It is a child of the Space, which both deletes it
// and lets trackerOf find it.
class PresenceTracker : public QObject {
public:
    explicit PresenceTracker(TestSpace& space)
        : QObject(&space)
        , m_space(space) {
        connect(&space, &TestSpace::frameReceived, this, [this](const Frame& frame) {
            if (frame.event != QLatin1String("phx_join") || !frame.topic.startsWith(QLatin1String("user:"))) {
                return;
            }
            // Cuts off the five characters of "user:", so "user:u-mira" gives "u-mira".
            const QString userId = frame.topic.mid(5);
            // Keyed by connection and not by user, so that one person's several sockets can close
            // one by one. A second user topic joined on the same connection replaces the first.
            m_sockets.insert(frame.connection, userId);
            // After the join's answer, so that the joining socket hears it too.
            QTimer::singleShot(0, this, [this, userId]() { joined(userId); });
        });
        connect(&space, &TestSpace::socketClosed, this, [this](int connection) {
            // take() removes the entry before connected() is asked, so only the user's other
            // sockets count: someone with two windows goes offline when the second one closes. A
            // connection that never joined a user topic gives an empty id and is ignored.
            const QString userId = m_sockets.take(connection);
            if (!userId.isEmpty() && !connected().contains(userId) && !m_active.contains(userId)) {
                broadcast(userId, QStringLiteral("offline"));
            }
        });
    }

    // Announces only the first time. Nothing takes a user out of m_active again, so closing a
    // socket later does not report them as offline.
    void markOnline(const QString& userId) {
        if (!m_active.contains(userId)) {
            m_active.insert(userId);
            broadcast(userId, QStringLiteral("online"));
        }
    }

private:
    // The set folds several sockets of one person into one entry, so broadcast pushes one event
    // per user topic.
    QSet<QString> connected() const { return QSet<QString>(m_sockets.cbegin(), m_sockets.cend()); }

    QSet<QString> online() const {
        QSet<QString> users = connected() + m_active;
        for (const QJsonValue& value : m_space.state().value("calls").toArray()) {
            const QJsonObject call = value.toObject();
            if (call.value("status").toString() == QLatin1String("ended")) {
                continue;
            }
            for (const QJsonValue& participant : call.value("participants").toArray()) {
                const QJsonObject entry = participant.toObject();
                // An invited person who has not joined does not count as online.
                if (entry.value("status").toString() == QLatin1String("joined")) {
                    users.insert(entry.value("user").toObject().value("id").toString());
                }
            }
        }
        // A seat without a user id reads as an empty text and would otherwise be announced as a
        // person.
        users.remove(QString());
        return users;
    }

    void broadcast(const QString& userId, const QString& status) {
        // Taken once before the loop, so every listener gets the same time. The user is among the
        // listeners if connected.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        for (const QString& listener : connected()) {
            sendPresence(m_space, listener, userId, status, now);
        }
    }

    void joined(const QString& userId) {
        // This runs one turn of the event loop after the join, and the socket may have closed in
        // between; then there is nobody to announce.
        if (!connected().contains(userId)) {
            return;
        }
        broadcast(userId, QStringLiteral("online"));
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        // The newcomer also needs those who were there before. With Ines connected and Mira
        // joining, both hear that Mira is online, then Mira alone hears that Ines is. The user's
        // own status went out with the broadcast, so it is skipped.
        for (const QString& other : online()) {
            if (other != userId) {
                sendPresence(m_space, userId, other, QStringLiteral("online"), now);
            }
        }
    }

    TestSpace& m_space;
    QHash<int, QString> m_sockets; // connection -> user whose topic it joined
    // Users marked online by hand; they stay in the set as long as the tracker lives.
    QSet<QString> m_active;
};

} // namespace

namespace {

// The class has no Q_OBJECT macro, so qobject_cast cannot be used and dynamic_cast finds it. Null
// until trackPresence has run.
PresenceTracker* trackerOf(TestSpace& space) {
    for (QObject* child : space.children()) {
        if (auto* tracker = dynamic_cast<PresenceTracker*>(child)) {
            return tracker;
        }
    }
    return nullptr;
}

} // namespace

// Can be called repeatedly. A second tracker would listen to the same signals and push each change
// twice.
void trackPresence(TestSpace& space) {
    if (!trackerOf(space)) {
        new PresenceTracker(space);
    }
}

// Does nothing without a tracker, so trackPresence has to come first.
void markOnline(TestSpace& space, const QString& userId) {
    if (PresenceTracker* tracker = trackerOf(space)) {
        tracker->markOnline(userId);
    }
}

void installDetailsRoutes(TestSpace& space) {
    TestSpace* s = &space;
    space.apiRoute("GET", "/users", detailsSignedIn(s, [s](const Request& request, const QJsonObject&) {
                       const QString q =
                           request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).toLower();
                       QJsonArray users;
                       for (const QJsonValue& value : directory(*s)) {
                           const QJsonObject user = value.toObject();
                           // The names are joined into one lower-case text and the query is
                           // lowered too, so "CAST" finds "Mira Castell". Without a query everyone
                           // is listed.
                           const QString text = (user.value("username").toString() + QLatin1Char(' ') +
                                                 user.value("display_name").toString() + QLatin1Char(' ') +
                                                 user.value("qualified_id").toString())
                                                    .toLower();
                           if (q.isEmpty() || text.contains(q)) {
                               users.append(user);
                           }
                       }
                       return Reply::json(QJsonObject{{"users", users}});
                   }));
    space.apiRoute(
        "POST", "/rooms/*/members", detailsSignedIn(s, [s](const Request& request, const QJsonObject&) {
            const QString roomId = request.segments.value(4);
            if (!hasRoom(*s, roomId)) {
                return Reply::error(404, QStringLiteral("not_found"),
                                    QStringLiteral("That room does not exist."));
            }
            const QJsonObject body = request.jsonBody();
            QJsonArray members = s->state().value("members").toObject().value(roomId).toArray();
            const QJsonArray users = directory(*s);
            // Gives an empty object when nobody matches; both loops below test for that.
            auto findUser = [&](const char* key, const QString& value) {
                for (const QJsonValue& user : users) {
                    if (user.toObject().value(key).toString() == value) {
                        return user.toObject();
                    }
                }
                return QJsonObject{};
            };
            // People are collected first and turned into members only after both lists went
            // through. One unknown id thus refuses the whole request and leaves the room as it
            // was.
            QList<QJsonObject> added;
            for (const QJsonValue& id : body.value("member_ids").toArray()) {
                const QJsonObject user = findUser("id", id.toString());
                if (user.isEmpty()) {
                    return Reply::error(404, QStringLiteral("not_found"),
                                        QStringLiteral("That person does not exist."));
                }
                added << user;
            }
            for (const QJsonValue& id : body.value("qualified_ids").toArray()) {
                QJsonObject user = findUser("qualified_id", id.toString());
                if (user.isEmpty()) {
                    const QString qualified = id.toString();
                    const QString server = qualified.section(QLatin1Char('@'), 1);
                    if (server.isEmpty() || server == QLatin1String("nowhere.example")) {
                        return Reply::error(404, QStringLiteral("not_found"),
                                            QStringLiteral("No server answered for ") + qualified +
                                                QLatin1Char('.'));
                    }
                    // Someone on another server need not be in the directory. The record is made
                    // up from the part before the "@", here "remote-kim", and marked as not local.
                    user = makeUser(QStringLiteral("remote-") + qualified.section(QLatin1Char('@'), 0, 0));
                    user.insert("qualified_id", qualified);
                    user.insert("server_id", server);
                    user.insert("is_local", false);
                }
                added << user;
            }
            for (const QJsonObject& user : added) {
                members.append(
                    makeMember(detailsNextID(*s, QStringLiteral("mem")), user, QStringLiteral("member")));
            }
            setMembers(*s, roomId, members);
            // The answer is the room's full member list, not just the people added.
            return Reply::json(QJsonObject{{"members", members}});
        }));
    space.apiRoute(
        "GET", "/rooms/*/shares", detailsSignedIn(s, [s](const Request& request, const QJsonObject&) {
            const QString roomId = request.segments.value(4);
            return Reply::json(
                QJsonObject{{"shares", s->state().value("shares").toObject().value(roomId).toArray()}});
        }));
    space.apiRoute(
        "GET", "/rooms/*/webhooks", adminOnly(s, [s](const Request& request, const QJsonObject&) {
            return Reply::json(QJsonObject{{"webhooks", webhooksOf(*s, request.segments.value(4))}});
        }));
    space.apiRoute("POST", "/rooms/*/webhooks", adminOnly(s, [s](const Request& request, const QJsonObject&) {
                       const QString roomId = request.segments.value(4);
                       const QJsonObject body = request.jsonBody();
                       const QString name = body.value("name").toString().trimmed();
                       // Checked after trimming, so a name of spaces is refused, and before any id
                       // is drawn from the counter.
                       if (name.isEmpty()) {
                           return Reply::error(422, QStringLiteral("invalid_request"),
                                               QStringLiteral("A webhook needs a name."));
                       }
                       // The rate is 60 a minute when the body gives no number. The webhook stays
                       // changeable because secretReply writes its prefix, and it must be appended
                       // after that call or the list would keep the placeholder.
                       QJsonObject webhook =
                           makeWebhook(detailsNextID(*s, QStringLiteral("wh")), roomId, name,
                                       body.value("rate_limit_per_minute").toInteger(60));
                       const QJsonObject reply = secretReply(*s, webhook);
                       QJsonArray list = webhooksOf(*s, roomId);
                       list.append(webhook);
                       setWebhooks(*s, roomId, list);
                       return Reply::json(reply, 201);
                   }));
    space.apiRoute("POST", "/webhooks/*/rotate",
                   adminOnly(s, [s](const Request& request, const QJsonObject&) {
                       const auto [roomId, index] = findWebhook(*s, request.segments.value(4));
                       if (index < 0) {
                           return webhookMissing();
                       }
                       QJsonArray list = webhooksOf(*s, roomId);
                       QJsonObject webhook = list[index].toObject();
                       const QJsonObject reply = secretReply(*s, webhook);
                       // Puts the changed copy back in its place; the id, name and bot stay, only
                       // the secret and its prefix are new.
                       list[index] = webhook;
                       setWebhooks(*s, roomId, list);
                       return Reply::json(reply);
                   }));
    // A delivery to a webhook's address, as an outside system sends it: no bearer token, the secret
    // in the address.
    space.route("POST", "/hooks/*/*", [s](const Request& request) {
        // This path has no API prefix: segment 0 is "hooks", 1 the webhook's id and 2 the secret.
        const QString webhookId = request.segments.value(1);
        const auto [roomId, index] = findWebhook(*s, webhookId);
        const QString secret = s->state().value("webhook_secrets").toObject().value(webhookId).toString();
        // The test for an empty secret keeps a webhook without a stored one from matching an
        // address. An unknown id and a wrong secret get the same 404.
        if (index < 0 || secret.isEmpty() || request.segments.value(2) != secret) {
            return webhookMissing();
        }
        QJsonArray list = webhooksOf(*s, roomId);
        QJsonObject webhook = list[index].toObject();
        // Comes after the secret, so only a sender with the right address learns that the webhook
        // is off. A record without "enabled" counts as off.
        if (!webhook.value("enabled").toBool()) {
            return Reply::error(403, QStringLiteral("webhook_disabled"),
                                QStringLiteral("This webhook is turned off."));
        }
        const QJsonObject body = request.jsonBody();
        const QString text = body.value("text").toString();
        // Trimming serves the test only; the text is posted with its spaces as sent.
        if (text.trimmed().isEmpty()) {
            return Reply::error(422, QStringLiteral("invalid_request"),
                                QStringLiteral("A webhook message needs a text."));
        }
        const QString sender = body.value("sender").toString().trimmed();
        const QString botId = webhook.value("bot_user_id").toString();
        // A "sender" in the body changes only the name shown for this one message. The id remains
        // the webhook's bot, so messages under different names still come from the same user.
        QJsonObject bot =
            userRecord(botId, botId, sender.isEmpty() ? webhook.value("name").toString() : sender);
        bot.insert("is_bot", true);
        const QJsonObject message = postMessageFrom(*s, roomId, bot, text);
        // Reached only by an accepted delivery, so refused ones leave the time of last use alone.
        webhook.insert("last_used_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        list[index] = webhook;
        setWebhooks(*s, roomId, list);
        return Reply::json(QJsonObject{{"message_id", message.value("id")}}, 201);
    });
    space.apiRoute("PATCH", "/webhooks/*", adminOnly(s, [s](const Request& request, const QJsonObject&) {
                       const auto [roomId, index] = findWebhook(*s, request.segments.value(4));
                       if (index < 0) {
                           return webhookMissing();
                       }
                       QJsonArray list = webhooksOf(*s, roomId);
                       QJsonObject webhook = list[index].toObject();
                       const QJsonObject body = request.jsonBody();
                       // Only these two can be changed; other keys in the body, such as a name,
                       // are ignored without an error.
                       for (const char* key : {"enabled", "rate_limit_per_minute"}) {
                           if (body.contains(key)) {
                               webhook.insert(key, body.value(key));
                           }
                       }
                       list[index] = webhook;
                       setWebhooks(*s, roomId, list);
                       return Reply::json(webhook);
                   }));
    space.apiRoute("DELETE", "/webhooks/*", adminOnly(s, [s](const Request& request, const QJsonObject&) {
                       const auto [roomId, index] = findWebhook(*s, request.segments.value(4));
                       if (index < 0) {
                           return webhookMissing();
                       }
                       QJsonArray list = webhooksOf(*s, roomId);
                       // The entry in "webhook_secrets" stays behind, but deliveries to the old
                       // address still get 404 because findWebhook no longer finds the webhook.
                       list.removeAt(index);
                       setWebhooks(*s, roomId, list);
                       return Reply::empty(204);
                   }));
}

} // namespace testspace
