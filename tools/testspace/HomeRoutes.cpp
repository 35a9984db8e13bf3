/*
 * Answers a user's two message feeds, the overview and the activity, from the JSON seed state.
 * Each handler first resolves the bearer token to a user, then either replays a scripted feed from
 * the state or collects hits from the rooms that memberRooms grants that user. A hit pairs a
 * message with its room. Collected hits are sorted before pageOf cuts out a page, because they are
 * gathered room by room and a cursor is merely an offset into the list, which is rebuilt on every
 * request.
 */
#include "HomeRoutes.h"

#include "TestSpace.h"

#include <QJsonArray>

#include <algorithm>

namespace testspace {

namespace {

// The user's rooms with their own membership: per-user memberships of the seed (the demo), else
// the rooms that carry one.
QHash<QString, QJsonObject> memberRooms(const QJsonObject& state, const QString& userId) {
    QHash<QString, QJsonObject> rooms;
    const QJsonObject memberships = state.value("memberships").toObject();
    // An entry for the user, even an empty one, decides alone: rooms missing from it are dropped
    // although they may carry a "my_membership" themselves.
    const bool perUser = memberships.contains(userId);
    const QJsonObject mine = memberships.value(userId).toObject();
    for (const QJsonValue& value : state.value("rooms").toArray()) {
        QJsonObject room = value.toObject();
        const QString id = room.value("id").toString();
        if (perUser) {
            if (!mine.contains(id)) {
                continue;
            }
            // Replaces the membership in this copy of the room only; the seed state stays as it
            // was.
            room.insert("my_membership", mine.value(id));
        } else if (!room.contains("my_membership")) {
            continue;
        }
        rooms.insert(id, room);
    }
    return rooms;
}

int pageLimit(const Request& request) {
    // toInt gives 0 for a missing or non-numeric limit, so those fall back to 50 together with
    // zero and negative values.
    const int asked = request.query.queryItemValue(QStringLiteral("limit")).toInt();
    return asked > 0 ? asked : 50;
}

void sortNewestFirst(QList<QJsonObject>& hits) {
    // Times are compared as text, which equals time order only while all of them share one format
    // and time zone. The id breaks ties, since the rooms come out of a QHash in no fixed order and
    // equal times could otherwise change places between two page requests. Ids compare as text
    // too: of "m9" and "m10" with the same time, "m9" comes first.
    std::sort(hits.begin(), hits.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const QJsonObject left = a.value("message").toObject();
        const QJsonObject right = b.value("message").toObject();
        const QString leftAt = left.value("created_at").toString();
        const QString rightAt = right.value("created_at").toString();
        if (leftAt != rightAt) {
            return leftAt > rightAt;
        }
        return left.value("id").toString() > right.value("id").toString();
    });
}

// One page of hits: "cursor" is the prefix and the offset of the next hit.
Reply pageOf(const Request& request, const QList<QJsonObject>& hits, QChar prefix, int delay) {
    const int limit = pageLimit(request);
    const QString cursor = request.query.queryItemValue(QStringLiteral("cursor"));
    // A cursor with another feed's prefix, no number after the prefix or a negative one starts at
    // the first hit.
    const int offset = cursor.startsWith(prefix) ? std::max(0, cursor.mid(1).toInt()) : 0;
    QJsonArray data;
    for (int i = offset; i < std::min<int>(offset + limit, int(hits.size())); ++i) {
        data.append(hits[i]);
    }
    // With 120 hits and a limit of 50, the pages end with the cursors "o50" and "o100", and the
    // third holds 20 hits and no cursor. An offset past the end gives an empty page with
    // "has_more" false.
    const bool hasMore = offset + limit < hits.size();
    QJsonObject page{{"data", data}, {"has_more", hasMore}};
    if (hasMore) {
        page.insert("next_cursor", QStringLiteral("%1%2").arg(prefix).arg(offset + limit));
    }
    return Reply::json(page).after(delay);
}

// A JSON null counts as missing, so a message with "deleted_at": null is still a live one.
bool isSet(const QJsonObject& object, const char* key) {
    return object.contains(QLatin1String(key)) && !object.value(QLatin1String(key)).isNull();
}

} // namespace

void installHomeRoutes(TestSpace& space) {
    TestSpace* s = &space;
    space.apiRoute("GET", "/overview", [s](const Request& request) {
        const QJsonObject user = s->userForToken(request.bearerToken());
        if (user.isEmpty()) {
            return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        }
        const QJsonObject& state = s->state();
        // Read after the sign-in check, so a 401 goes out without the delay.
        const int delay = state.value("overview_delay_ms").toInt(0);
        // The scripted feed goes out whole: limit, cursor and filter have no effect on it.
        if (state.contains("overview")) {
            return Reply::json(QJsonObject{{"data", state.value("overview").toArray()}, {"has_more", false}})
                .after(delay);
        }
        const bool filesOnly =
            request.query.queryItemValue(QStringLiteral("filter")) == QLatin1String("files");
        const QHash<QString, QJsonObject> rooms = memberRooms(state, user.value("id").toString());
        QList<QJsonObject> hits;
        const QJsonObject messages = state.value("messages").toObject();
        for (auto it = rooms.begin(); it != rooms.end(); ++it) {
            for (const QJsonValue& value : messages.value(it.key()).toArray()) {
                const QJsonObject message = value.toObject();
                if (message.contains("parent_id") && !message.value("parent_id").isNull()) {
                    continue;
                }
                if (message.contains("deleted_at") && !message.value("deleted_at").isNull()) {
                    continue;
                }
                if (filesOnly && message.value("attachments").toArray().isEmpty()) {
                    continue;
                }
                // The room is the copy from memberRooms, so it carries this user's
                // "my_membership".
                hits.append(QJsonObject{{"message", message}, {"room", it.value()}});
            }
        }
        sortNewestFirst(hits);
        return pageOf(request, hits, u'o', delay);
    });

    // The user's activity: messages of others in the user's rooms, newest first; "mentions" keeps
    // those that name the user, "threads" the replies in threads.
    space.apiRoute("GET", "/activity", [s](const Request& request) {
        const QJsonObject user = s->userForToken(request.bearerToken());
        if (user.isEmpty()) {
            return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        }
        const QJsonObject& state = s->state();
        const int delay = state.value("activity_delay_ms").toInt(0);
        const QString filter = request.query.queryItemValue(QStringLiteral("filter"));
        QList<QJsonObject> hits;
        // Scripted hits keep the order they are written in, but unlike the scripted overview they
        // are paged. A filter without an entry gives an empty page.
        if (state.contains("activity")) {
            for (const QJsonValue& value : state.value("activity").toObject().value(filter).toArray()) {
                hits.append(value.toObject());
            }
            return pageOf(request, hits, u'a', delay);
        }
        const QString userId = user.value("id").toString();
        const QString handle = QLatin1Char('@') + user.value("username").toString();
        const QHash<QString, QJsonObject> rooms = memberRooms(state, userId);
        const QJsonObject messages = state.value("messages").toObject();
        for (auto it = rooms.begin(); it != rooms.end(); ++it) {
            for (const QJsonValue& value : messages.value(it.key()).toArray()) {
                const QJsonObject message = value.toObject();
                // Replies pass here, unlike in the overview, because the "threads" filter needs
                // them.
                if (isSet(message, "deleted_at") ||
                    message.value("sender").toObject().value("id").toString() == userId) {
                    continue;
                }
                bool mentioned = message.value("text").toString().contains(handle, Qt::CaseInsensitive);
                for (const QJsonValue& mention : message.value("mentions").toArray()) {
                    // An entry may be a plain user id or an object with an "id". Both readings can
                    // be tried without a type check, as toString and toObject give empty values
                    // for the other kind.
                    mentioned = mentioned || mention.toString() == userId ||
                                mention.toObject().value("id").toString() == userId;
                }
                // Any other filter, "all" or none included, keeps every message that got this far.
                if ((filter == QLatin1String("mentions") && !mentioned) ||
                    (filter == QLatin1String("threads") && !isSet(message, "parent_id"))) {
                    continue;
                }
                hits.append(QJsonObject{{"message", message}, {"room", it.value()}});
            }
        }
        sortNewestFirst(hits);
        return pageOf(request, hits, u'a', delay);
    });
}

} // namespace testspace
