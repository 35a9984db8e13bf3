/*
 * Answers requests for a room's shared links and widgets out of the JSON state of the Space, so
 * what one request stores the next one reads. A handler takes a copy of the room's content with
 * contentOf, changes the copy and puts it back with storeContent; without that last step the
 * change is lost. PATCH and DELETE share namedItem, which either finds the item or holds the reply
 * that refuses the request. Links and widgets go through the same handlers, told apart by a kind
 * that is both a path segment and a key of the content.
 */
#include "ContentRoutes.h"

#include "TestSpace.h"

#include <QDateTime>
#include <QJsonArray>

#include <optional>

namespace testspace {

namespace {

Reply contentUnauthorized() {
    return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
}

// Returns a copy. The default for an unknown room is not stored by reading it; the first create
// writes it, together with its can_manage. A stored entry is returned as it is, so a missing
// "widgets" key stays missing and callers read it as an empty array.
QJsonObject contentOf(const QJsonObject& state, const QString& roomID) {
    const QJsonObject all = state.value("content").toObject();
    if (all.contains(roomID)) {
        return all.value(roomID).toObject();
    }
    return QJsonObject{{"links", QJsonArray()}, {"widgets", QJsonArray()}, {"can_manage", true}};
}

// Qt's JSON containers are values, so the changed room has to be put into "content" and "content"
// back into the state.
void storeContent(QJsonObject& state, const QString& roomID, const QJsonObject& content) {
    QJsonObject all = state.value("content").toObject();
    all.insert(roomID, content);
    state.insert("content", all);
}

// Whole seconds in UTC, so two changes within the same second carry equal stamps.
QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Copies the members a widget body may carry; the token only decides has_bearer_token.
void applyWidgetBody(QJsonObject& widget, const QJsonObject& body) {
    for (const char* key : {"title", "source_url", "cache_seconds", "height", "lazy_load", "enabled",
                            "aspect_ratio", "max_height", "max_width"}) {
        if (body.contains(QLatin1String(key))) {
            const QJsonValue value = body.value(QLatin1String(key));
            // Null and absent differ: {"height": null} removes a stored height, while a body
            // without "height" leaves it alone.
            if (value.isNull()) {
                widget.remove(QLatin1String(key));
            } else {
                widget.insert(QLatin1String(key), value);
            }
        }
    }
    // An empty text turns the flag off, and so does null or any other value that is not a string,
    // because toString() then gives an empty one. Without the key the flag stays as it was.
    if (body.contains("bearer_token")) {
        widget.insert("has_bearer_token", !body.value("bearer_token").toString().isEmpty());
    }
}

// The first match wins; -1 when no item has the id.
int indexOf(const QJsonArray& items, const QString& id) {
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].toObject().value("id").toString() == id) {
            return i;
        }
    }
    return -1;
}

// The item a PATCH or DELETE names ("/rooms/<room>/<kind>/<id>") with its room's content, or the
// reply refusing the request.
struct NamedItem {
    QString roomID;
    QJsonObject content;
    QJsonArray items;
    // Points into items and is valid only while refusal is unset and the array has not been
    // changed.
    int index = -1;
    // Handlers must test this before they use index, since a refused request can leave index at
    // -1.
    std::optional<Reply> refusal;

    // Writes the kind's list back into the room's content.
    void store(TestSpace* s, const QString& kind) {
        // Only the array is written back. A changed item must already have been put into items,
        // because reading it out gave a copy.
        content.insert(kind, items);
        storeContent(s->state(), roomID, content);
    }
};

// The token is checked before the item is looked up, so a request that is not signed in gets 401
// even for an unknown id. The API prefix fills segments 0 to 2, which makes 3 "rooms", 4 the room,
// 5 the kind and 6 the item's id.
NamedItem namedItem(TestSpace* s, const Request& request, const QString& kind) {
    NamedItem named;
    if (s->userForToken(request.bearerToken()).isEmpty()) {
        named.refusal = contentUnauthorized();
        return named;
    }
    named.roomID = request.segments.value(4);
    named.content = contentOf(s->state(), named.roomID);
    named.items = named.content.value(kind).toArray();
    named.index = indexOf(named.items, request.segments.value(6));
    if (named.index < 0) {
        named.refusal =
            Reply::error(404, QStringLiteral("not_found"), QStringLiteral("That item no longer exists."));
    }
    return named;
}

// The answer to a create: the item, or a cut-short body when the state asks for one.
Reply created(const QJsonObject& state, const QJsonObject& item) {
    // The item is already in the state when this runs, so a client that repeats the POST after the
    // broken body creates a second item with the next number.
    if (state.value("content_create_reply_broken").toBool()) {
        return Reply::raw(201, QByteArray("{\"id\": "), "application/json");
    }
    return Reply::json(item, 201);
}

const char* kDefaultPage =
    "<!doctype html><html><body style=\"font:14px sans-serif;margin:16px\"><h3>Build status</h3>"
    "<p>All pipelines are green.</p></body></html>";

} // namespace

void installContentRoutes(TestSpace& space) {
    TestSpace* s = &space;
    space.apiRoute("GET", "/rooms/*/content", [s](const Request& request) {
        if (s->userForToken(request.bearerToken()).isEmpty()) {
            return contentUnauthorized();
        }
        return Reply::json(contentOf(s->state(), request.segments.value(4)));
    });

    // The kind is captured by value, since the handlers run long after the loop variable is gone.
    for (const QString& kind : {QStringLiteral("links"), QStringLiteral("widgets")}) {
        const bool widgets = kind == QLatin1String("widgets");
        space.apiRoute("POST", "/rooms/*/" + kind, [s, kind, widgets](const Request& request) {
            if (s->userForToken(request.bearerToken()).isEmpty()) {
                return contentUnauthorized();
            }
            const QString roomID = request.segments.value(4);
            QJsonObject content = contentOf(s->state(), roomID);
            QJsonArray items = content.value(kind).toArray();
            const QJsonObject body = request.jsonBody();
            // One counter serves links and widgets of every room and does not go back on a delete:
            // a first link becomes "link-1" and a widget after it "widget-2".
            const int counter = s->state().value("content_counter").toInt(0) + 1;
            s->state().insert("content_counter", counter);
            QJsonObject item;
            if (widgets) {
                item = QJsonObject{{"id", QStringLiteral("widget-%1").arg(counter)},
                                   {"blocks", QJsonArray()},
                                   {"revision", 0},
                                   {"stale_after_seconds", 300},
                                   {"updated_at", now()},
                                   {"source_type", "url"}};
                // Runs after the defaults are set, and its key list has no id, blocks or revision,
                // so the body cannot change those.
                applyWidgetBody(item, body);
            } else {
                // A field the body lacks reads as undefined, which QJsonObject does not store, so
                // the link simply has no such key. The position is the count before appending: the
                // third link gets 2.
                item = QJsonObject{{"id", QStringLiteral("link-%1").arg(counter)},
                                   {"title", body.value("title")},
                                   {"url", body.value("url")},
                                   {"description", body.value("description")},
                                   {"position", int(items.size())}};
            }
            items.append(item);
            content.insert(kind, items);
            storeContent(s->state(), roomID, content);
            return created(s->state(), item);
        });
        space.apiRoute("PATCH", "/rooms/*/" + kind + "/*", [s, kind, widgets](const Request& request) {
            NamedItem named = namedItem(s, request, kind);
            if (named.refusal) {
                return *named.refusal;
            }
            QJsonObject item = named.items[named.index].toObject();
            const QJsonObject body = request.jsonBody();
            if (widgets) {
                applyWidgetBody(item, body);
            } else {
                // Unlike for widgets, a null is stored as null here. A new position changes only
                // that field; the array keeps its order.
                for (const char* key : {"title", "url", "description", "position"}) {
                    if (body.contains(QLatin1String(key))) {
                        item.insert(QLatin1String(key), body.value(QLatin1String(key)));
                    }
                }
            }
            named.items[named.index] = item;
            named.store(s, kind);
            return Reply::json(item);
        });
        space.apiRoute("DELETE", "/rooms/*/" + kind + "/*", [s, kind](const Request& request) {
            NamedItem named = namedItem(s, request, kind);
            if (named.refusal) {
                return *named.refusal;
            }
            // The links that remain keep their positions; nothing is renumbered.
            named.items.removeAt(named.index);
            named.store(s, kind);
            return Reply::empty();
        });
    }

    space.apiRoute("GET", "/rooms/*/widgets/*/content", [s](const Request& request) {
        if (s->userForToken(request.bearerToken()).isEmpty()) {
            return contentUnauthorized();
        }
        const QString widgetID = request.segments.value(6);
        const QJsonObject pages = s->state().value("widget_html").toObject();
        // The key decides, not the text: an entry with an empty page is answered as empty and does
        // not fall back to the default.
        const QString html =
            pages.contains(widgetID) ? pages.value(widgetID).toString() : QString::fromUtf8(kDefaultPage);
        return Reply::json(QJsonObject{{"html", html}, {"fetched_at", now()}});
    });

    // Registered with its whole path because it lies outside the prefix apiRoute adds. The room
    // and widget still land in segments 4 and 6.
    space.route("PUT", "/api/integrations/v1/rooms/*/widgets/*", [s](const Request& request) {
        const QString roomID = request.segments.value(4);
        QJsonObject content = contentOf(s->state(), roomID);
        QJsonArray items = content.value("widgets").toArray();
        const int index = indexOf(items, request.segments.value(6));
        if (index < 0) {
            return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("No such widget."));
        }
        QJsonObject widget = items[index].toObject();
        const QJsonObject body = request.jsonBody();
        // Blocks are replaced as a whole, not merged, and the revision is taken as sent without
        // comparing it to the stored one. Title, size and the other settings stay.
        widget.insert("blocks", body.value("blocks"));
        widget.insert("revision", body.value("revision"));
        widget.insert("updated_at", now());
        items[index] = widget;
        content.insert("widgets", items);
        storeContent(s->state(), roomID, content);
        return Reply::json(widget);
    });
}

} // namespace testspace
