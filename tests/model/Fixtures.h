/*
 * Builds the JSON values that the model tests decode, each call returning a fresh one that a test
 * may change freely. The larger records embed the smaller: messages and members carry a user from
 * userJson, and fullUserJson adds the profile fields to it. Tests start from such a record and
 * pass it through with or without to alter one key. Both return the changed object, so they can be
 * nested, and bytes turns the result into text for code that reads raw replies.
 */
#pragma once

// Small JSON documents shaped like the Space's replies, for the model tests.

#include "model/Json.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <string>

namespace fixtures {

using pallix::Json;

// The id also forms the qualified id, "u2" giving "u2@demo". The names stay the same for every id,
// so tests that need to tell users apart by name must replace them.
inline Json userJson(const std::string& id = "u1") {
    return Json{{"id", id},
                {"username", "rowan"},
                {"display_name", "Rowan Vale"},
                {"qualified_id", id + "@demo"},
                {"server_id", "demo"},
                {"is_local", true},
                {"is_bot", false},
                {"is_admin", false},
                {"is_owner", false},
                {"status", "active"}};
}

// Merges the extra keys into the basic user. The timestamps cover both forms, with and without a
// fraction of a second.
inline Json fullUserJson() {
    Json user = userJson();
    user.update(Json{{"avatar_url", "/avatars/u1"},
                     {"bio", "Tea and compilers"},
                     {"linkedin_url", "https://example.org/in/rowan"},
                     {"phone", "+1 555 0100"},
                     {"last_seen_at", "2026-01-01T10:00:00Z"},
                     {"email", "rowan@example.org"},
                     {"timezone", "Europe/Berlin"},
                     {"notification_preference", "mentions"},
                     {"onboarding_completed_at", "2025-12-01T09:00:00.123Z"},
                     {"mfa_enabled", true}});
    return user;
}

inline Json roomJson(const std::string& id = "r1") {
    return Json{{"id", id},
                {"kind", "channel"},
                {"visibility", "public"},
                {"owner_server_id", "demo"},
                {"is_local", true},
                {"is_shared", false},
                {"last_sequence", 42},
                {"created_at", "2025-11-02T08:00:00Z"}};
}

inline Json membershipJson() {
    return Json{{"id", "m1"}, {"role", "owner"}, {"joined_at", "2025-11-02T08:00:00Z"}, {"muted", false}};
}

// Agrees with roomJson: the last sequence 42 less the last read 39 leaves 3 unread. Change the
// numbers together.
inline Json unreadJson() {
    return Json{{"count", 3}, {"mentions", 1}, {"last_read_sequence", 39}};
}

inline Json attachmentJson() {
    return Json{{"id", "a1"},
                {"room_id", "r1"},
                {"filename", "plan.pdf"},
                {"mime_type", "application/pdf"},
                {"byte_size", 2048},
                {"status", "ready"},
                {"created_at", "2026-01-01T10:00:00Z"}};
}

inline Json messageJson(const std::string& id = "m1") {
    return Json{{"id", id},
                {"room_id", "r1"},
                {"room_sequence", 7},
                {"text", "Hello **team**"},
                {"sender", userJson()},
                {"created_at", "2026-01-01T10:00:00Z"}};
}

inline Json memberJson(const std::string& id = "mem1") {
    return Json{{"id", id},
                {"role", "member"},
                {"joined_at", "2025-11-02T08:00:00Z"},
                {"muted", true},
                {"user", userJson()}};
}

// The participant list is empty but present, because a call without the key does not decode. The
// optional keys, such as initiator and ended_at, are left out.
inline Json callJson() {
    return Json{{"id", "c1"},
                {"room_id", "r1"},
                {"media", "video"},
                {"status", "ringing"},
                {"participants", Json::array()},
                {"started_at", "2026-01-01T12:00:00Z"}};
}

// A copy of object with key removed or replaced.
inline Json without(Json object, const char* key) {
    // The object came in by value, so the caller's own stays whole. Removing a key that is not
    // there changes nothing.
    object.erase(key);
    return object;
}
inline Json with(Json object, const char* key, Json value) {
    // Adds the key when it is missing, which is how tests put in optional or unknown fields. A
    // null value stays in the object as null, unlike a removed key.
    object[key] = std::move(value);
    return object;
}

inline QByteArray bytes(const Json& value) {
    return QByteArray::fromStdString(value.dump());
}

} // namespace fixtures
