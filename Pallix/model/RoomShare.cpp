/*
 * Decodes the shares of a channel with peer Spaces and turns their permissions and status into
 * text for display. Each record has one field table, which decoding serves from, as do equality
 * and hashing for a share and its permissions. The status stays the text that was received: the
 * label and the listing test compare it exactly, and a text they do not know is still labelled and
 * listed.
 */
#include "model/RoomShare.h"

#include <QStringList>

namespace pallix {

namespace {

constexpr auto kPermissionFields = std::tuple{
    json::field("read", &RoomSharePermissions::read),
    json::field("post", &RoomSharePermissions::post),
    json::field("upload", &RoomSharePermissions::upload),
    json::field("invite_users", &RoomSharePermissions::invite_users),
    json::field("share_further", &RoomSharePermissions::share_further),
};

// The permissions are a nested record under their own key, read through the table above.
constexpr auto kShareFields = std::tuple{
    json::field("id", &RoomShare::id),
    json::field("room_id", &RoomShare::room_id),
    json::field("peer_server_id", &RoomShare::peer_server_id),
    json::field("permissions", &RoomShare::permissions),
    json::field("status", &RoomShare::status),
    json::field("responded_at", &RoomShare::responded_at),
    json::field("created_at", &RoomShare::created_at),
};

constexpr auto kSharesResponseFields = std::tuple{json::field("shares", &RoomSharesResponse::shares)};

// A word runs between spaces, tabs and line breaks; its first character is uppercased and the
// rest lowercased.
QString capitalizeWords(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool atWordStart = true;
    // The step is taken inside the loop, since a character may fill one or two UTF-16 units.
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate is taken together with the unit after it, because half a pair has no
        // case mapping. At the end of the text it is taken alone, which keeps mid() and the index
        // within the text.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length;
        // White space is copied unchanged, so runs of spaces keep their length. Other separators
        // do not start a word: "on hold" becomes "On Hold", but "on_hold" becomes "On_hold".
        if (character.size() == 1 && character.at(0).isSpace()) {
            out += character;
            atWordStart = true;
            continue;
        }
        // The case is changed on a QString and not on a QChar, as one character can become
        // several: "ß" gives "SS". The index counts units of the source text, so it is not
        // affected.
        out += atWordStart ? character.toUpper() : character.toLower();
        atWordStart = false;
    }
    return out;
}

} // namespace

template <> RoomSharePermissions fromJson<RoomSharePermissions>(const Json& value) {
    return json::decodeRecord<RoomSharePermissions>(value, kPermissionFields);
}
template <> RoomShare fromJson<RoomShare>(const Json& value) {
    return json::decodeRecord<RoomShare>(value, kShareFields);
}
template <> RoomSharesResponse fromJson<RoomSharesResponse>(const Json& value) {
    return json::decodeRecord<RoomSharesResponse>(value, kSharesResponseFields);
}

bool operator==(const RoomSharePermissions& a, const RoomSharePermissions& b) {
    return json::equalRecords(a, b, kPermissionFields);
}
bool operator==(const RoomShare& a, const RoomShare& b) {
    return json::equalRecords(a, b, kShareFields);
}
size_t qHash(const RoomSharePermissions& permissions, size_t seed) {
    return json::hashRecord(permissions, seed, kPermissionFields);
}
size_t qHash(const RoomShare& share, size_t seed) {
    return json::hashRecord(share, seed, kShareFields);
}

// Collects a word for each permission granted and joins them at the end, so no comma is left over.
// With read, post and invite_users set, the result is "Can read, post, invite own users".
QString RoomSharePermissions::summary() const {
    QStringList words;
    if (read) {
        words << QStringLiteral("read");
    }
    if (post) {
        words << QStringLiteral("post");
    }
    if (upload) {
        words << QStringLiteral("upload");
    }
    if (invite_users) {
        words << QStringLiteral("invite own users");
    }
    if (share_further) {
        words << QStringLiteral("share further");
    }
    // Tested before the prefix is added, otherwise a share without permissions would read "Can "
    // and nothing more.
    if (words.isEmpty()) {
        return QStringLiteral("No permissions");
    }
    return QStringLiteral("Can ") + words.join(QStringLiteral(", "));
}

QString RoomShare::statusLabel() const {
    if (status == QLatin1String("invited")) {
        return QStringLiteral("Invitation sent");
    }
    if (status == QLatin1String("active")) {
        return QStringLiteral("Active");
    }
    if (status == QLatin1String("rejected")) {
        return QStringLiteral("Declined");
    }
    if (status == QLatin1String("revoked")) {
        return QStringLiteral("Revoked");
    }
    // A status without a label of its own is shown in its received wording, so an empty status
    // gives an empty label.
    return capitalizeWords(status);
}

// Names the states to leave out and not those to show, so a status unknown to the program stays
// visible.
bool RoomShare::isListed() const {
    return status != QLatin1String("rejected") && status != QLatin1String("revoked");
}

} // namespace pallix
