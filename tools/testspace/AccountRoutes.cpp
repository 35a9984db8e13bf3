// The Space's capability endpoints: server information and slash commands, served from the seeded
// state ("server" and "commands"); and the signed-in user's own profile: PATCH "/auth/me", the
// profile photo's upload, its byte transfer ("PUT /uploads/avatar/<id>", outside the API), its
// finalize step and its removal. State they keep: "avatar_uploads": {"<id>": {"user_id",
// "byte_size", "mime_type", "received"}}; "avatar_upload_method" names the method handed out (default
// "PUT"). A finished photo is served at "/avatars/<id>" for the rest of the run, and every copy of the
// user's record shows it.
#include "ClientRoutes.h"
#include "TestSpace.h"

#include <QJsonArray>

namespace testspace {

namespace {

// The field maps to a list of problems even when there is just one, so a blank name goes out as
// "display_name": ["can't be blank"].
Reply invalid(const QString& field, const QString& problem) {
    return Reply::error(422, QStringLiteral("validation_failed"), QStringLiteral("Validation failed."),
                        QJsonObject{{field, QJsonArray{problem}}});
}

} // namespace

// The handlers capture `this` and read m_state afresh for each request, so a change to the state
// shows in the next reply without installing again. The object must outlive its routes.
void TestSpace::installAccountRoutes() {
    // Everything under "server" in the state goes out as it is, over the required defaults.
    apiRoute("GET", "/server", [this](const Request&) {
        const QJsonObject server = m_state.value("server").toObject();
        const QString base = baseUrl().toString();
        QJsonObject body{
            {"server_id", "testspace"},
            {"base_url", base},
            {"websocket_url", QStringLiteral("ws://127.0.0.1:%1/socket/v1/websocket").arg(m_port)},
            {"product_version", "1.0.30"},
        };
        // Inserting replaces a key that is already there, so a seeded "product_version" wins over
        // the default above, while keys the defaults lack are simply added.
        for (auto it = server.begin(); it != server.end(); ++it) {
            body.insert(it.key(), it.value());
        }
        return Reply::json(body);
    });

    apiRoute("GET", "/commands", [this](const Request&) {
        return Reply::json(QJsonObject{{"commands", m_state.value("commands").toArray()}});
    });

    apiRoute("PATCH", "/auth/me", [this](const Request& request) {
        const int index = accountIndexForBearer(m_state, request.bearerToken());
        if (index < 0) {
            return sessionExpired();
        }
        const QJsonObject body = request.jsonBody();
        // Both checks come before the record is touched, so a refused PATCH changes nothing. A
        // null or a number reads as an empty string and fails too, so this field and the display
        // name can't be removed by sending null; "bio", "linkedin_url" and "phone" can.
        if (body.contains("notification_preference")) {
            static const QStringList known{"all", "mentions", "dm_and_mentions", "nothing"};
            if (!known.contains(body.value("notification_preference").toString())) {
                return invalid(QStringLiteral("notification_preference"),
                               QStringLiteral("is not included in the list"));
            }
        }
        if (body.contains("display_name") && body.value("display_name").toString().trimmed().isEmpty()) {
            return invalid(QStringLiteral("display_name"), QStringLiteral("can't be blank"));
        }
        const QJsonObject user = changeAccountUser(m_state, index, [&](QJsonObject& u) {
            // Only these keys are taken from the body; others, such as "id", are ignored without
            // an error.
            for (const char* key :
                 {"notification_preference", "display_name", "bio", "linkedin_url", "phone"}) {
                if (!body.contains(key)) {
                    continue;
                }
                if (body.value(key).isNull()) {
                    u.remove(key);
                } else {
                    u.insert(key, body.value(key));
                }
            }
        });
        return Reply::json(user);
    });

    apiRoute("POST", "/auth/me/avatar/uploads", [this](const Request& request) {
        const int index = accountIndexForBearer(m_state, request.bearerToken());
        if (index < 0) {
            return sessionExpired();
        }
        const QJsonObject body = request.jsonBody();
        const QJsonValue size = body.value("byte_size");
        // toInteger() gives 0 for a number with a fraction, so 1.5 fails the comparison with 0.
        // Zero passes that comparison and fails the last test, and the string "12" fails the
        // first.
        if (!size.isDouble() || size.toDouble() != double(size.toInteger()) || size.toInteger() < 1) {
            return invalid(QStringLiteral("byte_size"), QStringLiteral("must be a positive integer"));
        }
        // Exactly 5242880 bytes still passes; one more is refused.
        if (size.toInteger() > 5 * 1024 * 1024) {
            return invalid(QStringLiteral("byte_size"), QStringLiteral("is too large"));
        }
        if (body.value("filename").toString().isEmpty() || body.value("mime_type").toString().isEmpty()) {
            return invalid(QStringLiteral("filename"), QStringLiteral("can't be blank"));
        }
        QJsonObject uploads = m_state.value("avatar_uploads").toObject();
        // The id counts the entries so far: the first is "avatar-1", and with two stored the next
        // is "avatar-3". Ids stay unique only as long as entries are never removed from
        // "avatar_uploads".
        const QString id = QStringLiteral("avatar-%1").arg(uploads.size() + 1);
        // The finalize step takes the owner of the photo from this stored id, not from its own
        // bearer token.
        const QString userID = m_state.value("accounts")
                                   .toArray()[index]
                                   .toObject()
                                   .value("user")
                                   .toObject()
                                   .value("id")
                                   .toString();
        // No "received" is written yet. The finalize step relies on its absence to tell that the
        // bytes have not come.
        uploads.insert(id, QJsonObject{{"user_id", userID},
                                       {"byte_size", size.toInteger()},
                                       {"mime_type", body.value("mime_type")}});
        m_state.insert("avatar_uploads", uploads);
        // The client has to send the "x-upload-id" header back with the bytes, or the transfer
        // answers 404. The "method" is only what the client is told; the transfer route itself is
        // registered for PUT.
        return Reply::json(QJsonObject{
            {"profile_image_upload_id", id},
            {"upload",
             QJsonObject{{"method", m_state.value("avatar_upload_method").toString(QStringLiteral("PUT"))},
                         {"url", baseUrl().toString() + QStringLiteral("/uploads/avatar/") + id},
                         {"headers", QJsonObject{{"x-upload-id", id}}},
                         {"expires_at", "2030-01-01T00:00:00Z"}}},
        });
    });

    // No bearer token is looked at; the header that repeats the id stands in for it. Outside the
    // API prefix the path splits into "uploads", "avatar" and the id, hence segment 2.
    route("PUT", "/uploads/avatar/*", [this](const Request& request) {
        QJsonObject uploads = m_state.value("avatar_uploads").toObject();
        const QString id = request.segments.value(2);
        if (!uploads.contains(id) || request.header("x-upload-id") != id.toUtf8()) {
            return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("No such upload."));
        }
        QJsonObject upload = uploads.value(id).toObject();
        // Only the size is noted, and a second transfer overwrites the first. Comparing it with
        // the announced size is left to the finalize step.
        upload.insert("received", request.body.size());
        uploads.insert(id, upload);
        m_state.insert("avatar_uploads", uploads);
        // The key must equal the path that the GET route below looks up and that finalize writes
        // into "avatar_url". The content type is the announced one, not the header of this
        // request.
        keepFile(QStringLiteral("/avatars/") + id,
                 {upload.value("mime_type").toString().toUtf8(), request.body});
        return Reply::empty(200);
    });

    route("GET", "/avatars/*", [this](const Request& request) {
        const KeptFile* photo = keptFile(request.path());
        if (!photo) {
            return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("No such photo."));
        }
        return Reply::raw(200, photo->bytes, photo->contentType);
    });

    apiRoute("POST", "/auth/me/avatar/uploads/*/finalize", [this](const Request& request) {
        const int index = accountIndexForBearer(m_state, request.bearerToken());
        if (index < 0) {
            return sessionExpired();
        }
        // The API prefix takes up three segments, so "auth" is segment 3 and the id after
        // "uploads" is segment 7.
        const QString id = request.segments.value(7);
        const QJsonObject upload = m_state.value("avatar_uploads").toObject().value(id).toObject();
        // A stored upload has at least its three announced fields, so an empty object can only
        // mean an unknown id.
        if (upload.isEmpty()) {
            return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("No such upload."));
        }
        // The announced size is at least 1, so the -1 for a missing "received" can never match it.
        if (upload.value("received").toInteger(-1) != upload.value("byte_size").toInteger()) {
            return Reply::error(422, QStringLiteral("upload_incomplete"),
                                QStringLiteral("The photo did not arrive."));
        }
        const QString url = baseUrl().toString() + QStringLiteral("/avatars/") + id;
        changeUserEverywhere(m_state, upload.value("user_id").toString(),
                             [&](QJsonObject& u) { u.insert("avatar_url", url); });
        // Read from the state again after the change, so that the reply carries the new
        // "avatar_url".
        return Reply::json(m_state.value("accounts").toArray()[index].toObject().value("user"));
    });

    apiRoute("DELETE", "/auth/me/avatar", [this](const Request& request) {
        const int index = accountIndexForBearer(m_state, request.bearerToken());
        if (index < 0) {
            return sessionExpired();
        }
        // The account's own record is changed first, and the user it returns supplies the id for
        // clearing the other copies.
        const QJsonObject user =
            changeAccountUser(m_state, index, [](QJsonObject& u) { u.remove("avatar_url"); });
        changeUserEverywhere(m_state, user.value("id").toString(),
                             [](QJsonObject& u) { u.remove("avatar_url"); });
        return Reply::json(user);
    });
}

} // namespace testspace
