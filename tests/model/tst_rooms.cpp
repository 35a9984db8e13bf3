/*
 * Checks how rooms, members, webhooks and room shares are decoded from JSON, written back and
 * turned into display text. The local builders and the shared fixtures give valid records, which
 * the table rows alter in one place before the test slot decodes them, often inside the list reply
 * that would carry them. Accepted rooms and members are also written with toJson and read again,
 * which ties reader and writer together. Rejected input must raise DecodingError, and one bad
 * entry must fail its whole list.
 */
#include "Fixtures.h"

#include "model/Member.h"
#include "model/Room.h"
#include "model/RoomShare.h"
#include "model/Webhook.h"

#include <QTest>

using namespace pallix;
using namespace fixtures;

// The declaration covers just the source that contains it, and this test is a program of its own
// with its own main, so the table columns of type Json need it here too.
Q_DECLARE_METATYPE(pallix::Json)

namespace {

// Lays the optional room fields over the basic room; update replaces keys that exist and adds the
// rest. The starred flag is set explicitly because the plain membership fixture decodes with it
// unset.
Json fullRoomJson() {
    Json room = roomJson();
    room.update(Json{{"name", "general"},
                     {"slug", "general"},
                     {"topic", "Everything"},
                     {"shared_with", Json::array({"peer-a", "peer-b"})},
                     {"member_count", 12},
                     {"archived_at", "2026-01-01T00:00:00Z"},
                     {"my_membership", with(membershipJson(), "starred", true)},
                     {"unread", unreadJson()},
                     {"content_revision", 4}});
    return room;
}

// Has no last_used_at, so a webhook built from it starts in the unused state that webhookTexts
// relies on for its first check.
Json webhookJson() {
    return Json{{"id", "w1"},
                {"room_id", "r1"},
                {"name", "CI"},
                {"secret_prefix", "whs_ab"},
                {"bot_user_id", "b1"},
                {"enabled", true},
                {"rate_limit_per_minute", 60},
                {"created_at", "2026-01-01T00:00:00Z"}};
}

// Two of the five permissions are granted, so a summary built from this share has something to
// list and something to leave out.
Json shareJson() {
    return Json{{"id", "s1"},
                {"room_id", "r1"},
                {"peer_server_id", "peer"},
                {"permissions",
                 {{"read", true},
                  {"post", true},
                  {"upload", false},
                  {"invite_users", false},
                  {"share_further", false}}},
                {"status", "active"},
                {"created_at", "2026-01-01T00:00:00Z"}};
}

} // namespace

// The table slots and their test slots are paired by name, so renaming one means renaming the
// other, or QFETCH finds no data.
class TestRooms : public QObject {
    Q_OBJECT

private slots:
    // last_sequence is strict: missing, null and the text "42" all fail. kind is open, so an
    // unknown value such as huddle is accepted, and a null topic counts as unset.
    void roomDecoding_data() {
        QTest::addColumn<Json>("room");
        QTest::addColumn<bool>("ok");
        QTest::newRow("minimal") << roomJson() << true;
        QTest::newRow("full") << fullRoomJson() << true;
        QTest::newRow("topic null") << with(roomJson(), "topic", nullptr) << true;
        QTest::newRow("custom kind") << with(roomJson(), "kind", "huddle") << true;
        QTest::newRow("no last_sequence") << without(roomJson(), "last_sequence") << false;
        QTest::newRow("last_sequence null") << with(roomJson(), "last_sequence", nullptr) << false;
        QTest::newRow("last_sequence text") << with(roomJson(), "last_sequence", "42") << false;
        QTest::newRow("shared_with holds a number")
            << with(roomJson(), "shared_with", Json::array({1})) << false;
        // my_membership may be left out of a room, but once present it has to be complete: role
        // and muted are required there, while id and starred may be missing.
        QTest::newRow("membership without role")
            << with(roomJson(), "my_membership", without(membershipJson(), "role")) << false;
        QTest::newRow("membership without muted")
            << with(roomJson(), "my_membership", without(membershipJson(), "muted")) << false;
        QTest::newRow("membership without id or starred")
            << with(roomJson(), "my_membership", without(membershipJson(), "id")) << true;
        // The same rule holds for the unread block: optional as a whole, strict inside.
        QTest::newRow("unread without mentions")
            << with(roomJson(), "unread", without(unreadJson(), "mentions")) << false;
    }
    // Decodes the row's room alone and again in a list behind a valid room. A bad room must fail
    // in both places, so the list decoder may not skip entries it cannot read.
    void roomDecoding() {
        QFETCH(Json, room);
        QFETCH(bool, ok);
        const Json response{{"rooms", Json::array({roomJson("r0"), room})}};
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<Room>(room));
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<RoomsResponse>(response));
            return;
        }
        const Room decoded = fromJson<Room>(room);
        QCOMPARE(fromJson<RoomsResponse>(response).rooms.size(), 2);
        // Written and read back: equal, and absent optionals leave no key behind.
        const OrderedJson written = toJson(decoded);
        QCOMPARE(fromJson<Room>(Json::parse(written.dump())), decoded);
        // Looks at the top-level keys and passes the key name to QVERIFY2, so a failure says which
        // field was written as null.
        for (auto it = written.begin(); it != written.end(); ++it) {
            QVERIFY2(!it->is_null(), it.key().c_str());
        }
        // A key is written exactly when the optional holds a value. In the row with a null topic
        // the input has the key, but the output must not.
        QCOMPARE(written.contains("topic"), decoded.topic.has_value());
        QCOMPARE(written.contains("unread"), decoded.unread.has_value());
    }

    // An empty list is a valid answer, a missing one is not; otherwise an unrelated reply such as
    // an empty object would look like a server without rooms.
    void roomsResponseNeedsItsList() {
        QCOMPARE(decode<RoomsResponse>("{\"rooms\":[]}").rooms.size(), 0);
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<RoomsResponse>("{}"));
    }

    void fullRoomWritesKeysInOrder() {
        const OrderedJson written = toJson(fromJson<Room>(fullRoomJson()));
        std::vector<std::string> keys;
        for (auto it = written.begin(); it != written.end(); ++it) {
            keys.push_back(it.key());
        }
        // Seventeen keys, with the nine that fullRoomJson sets spread among the rest. A writer
        // that appended the optional fields at the end would have the right keys but fail on the
        // order.
        const std::vector<std::string> expected{"id",
                                                "kind",
                                                "name",
                                                "slug",
                                                "topic",
                                                "visibility",
                                                "owner_server_id",
                                                "is_local",
                                                "is_shared",
                                                "shared_with",
                                                "last_sequence",
                                                "member_count",
                                                "archived_at",
                                                "created_at",
                                                "my_membership",
                                                "unread",
                                                "content_revision"};
        QCOMPARE(keys, expected);
        // Compares the exact text, which also fixes the order inside the nested membership: id
        // comes first and the optional starred last.
        QCOMPARE(
            written["my_membership"].dump(),
            std::string(
                R"({"id":"m1","role":"owner","joined_at":"2025-11-02T08:00:00Z","muted":false,"starred":true})"));
    }

    // Shows that a room's equality and hash reach into the optional membership and tell an unset
    // starred flag from one set to false.
    void nestedOptionalsTakePartInEquality() {
        Room a = fromJson<Room>(with(roomJson(), "my_membership", membershipJson()));
        Room b = a;
        b.my_membership->starred = false;
        QVERIFY(!(a == b));
        // Different values may share a hash in general; this pair has to differ to show that
        // starred is fed into qHash.
        QVERIFY(qHash(a) != qHash(b));
        // Clearing the flag, and not setting it to some value, restores the state that was copied
        // from a, so both equality and hash must match again.
        b.my_membership->starred.reset();
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
    }

    // A non-empty name wins. Without one, the kind direct gives "Direct message" and other kinds
    // give "Group". An empty name counts as no name, but a single space is used as it stands
    // because nothing is trimmed.
    void displayTitle_data() {
        QTest::addColumn<Json>("room");
        QTest::addColumn<QString>("title");
        const Json direct = with(roomJson(), "kind", "direct");
        QTest::newRow("named channel") << with(roomJson(), "name", "general") << "general";
        QTest::newRow("direct without name") << direct << "Direct message";
        QTest::newRow("direct with empty name") << with(direct, "name", "") << "Direct message";
        QTest::newRow("name of one space") << with(direct, "name", " ") << " ";
        // The kind is compared with case, so "Direct" is not the direct kind and falls through to
        // "Group".
        QTest::newRow("capital Direct") << with(roomJson(), "kind", "Direct") << "Group";
        QTest::newRow("group") << with(roomJson(), "kind", "group") << "Group";
    }
    void displayTitle() {
        QFETCH(Json, room);
        QFETCH(QString, title);
        QCOMPARE(fromJson<Room>(room).displayTitle(), title);
    }

    // A missing or null user becomes the deleted-account placeholder, but an empty object or a
    // string is an error. muted is lenient here, with missing or null read as false, whereas
    // my_membership in a room requires it. In rows that fail, the placeholder and muted columns
    // are fillers.
    void memberDecoding_data() {
        QTest::addColumn<Json>("member");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<bool>("muted");
        QTest::newRow("complete") << memberJson() << true << false << true;
        QTest::newRow("no user") << without(memberJson(), "user") << true << true << true;
        QTest::newRow("null user") << with(memberJson(), "user", nullptr) << true << true << true;
        QTest::newRow("empty user object")
            << with(memberJson(), "user", Json::object()) << false << false << false;
        QTest::newRow("user not an object") << with(memberJson(), "user", "u1") << false << false << false;
        QTest::newRow("no muted") << without(memberJson(), "muted") << true << false << false;
        QTest::newRow("null muted") << with(memberJson(), "muted", nullptr) << true << false << false;
        QTest::newRow("muted as text") << with(memberJson(), "muted", "yes") << false << false << false;
        QTest::newRow("no id") << without(memberJson(), "id") << false << false << false;
        QTest::newRow("no role") << without(memberJson(), "role") << false << false << false;
        QTest::newRow("no joined_at") << without(memberJson(), "joined_at") << false << false << false;
        // starred belongs to the membership record and is unknown to a member, so it is ignored on
        // reading and must not show up in the five keys written back.
        QTest::newRow("undeclared keys") << with(memberJson(), "starred", true) << true << false << true;
    }
    void memberDecoding() {
        QFETCH(Json, member);
        QFETCH(bool, ok);
        QFETCH(bool, placeholder);
        QFETCH(bool, muted);
        // The row's member comes second, behind the valid mem0, so the index 1 used below picks
        // it, and a bad one must fail the whole list.
        const Json response{{"members", Json::array({memberJson("mem0"), member})}};
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<MembersResponse>(response));
            return;
        }
        const RoomMember decoded = fromJson<MembersResponse>(response).members.at(1);
        QCOMPARE(decoded.muted, muted);
        // The placeholder is recognised by value: the decoded user must equal deletedAccount in
        // the rows without a user and differ from it in the others.
        QCOMPARE(decoded.user == User::deletedAccount(), placeholder);
        // The snapshot writes all five keys and reads back an equal member, placeholder included.
        const OrderedJson written = toJson(decoded);
        QCOMPARE(written.size(), size_t(5));
        QCOMPARE(fromJson<RoomMember>(Json::parse(written.dump())), decoded);
    }

    void deletedAccountPlaceholder() {
        const User user = fromJson<RoomMember>(without(memberJson(), "user")).user;
        QCOMPARE(user.id, QStringLiteral("deleted"));
        QCOMPARE(user.username, QStringLiteral("deleted"));
        QCOMPARE(user.qualified_id, QStringLiteral("deleted"));
        QCOMPARE(user.display_name, QStringLiteral("Deleted account"));
        QCOMPARE(user.server_id, QString());
        QVERIFY(user.is_local && !user.is_bot && !user.is_admin && !user.is_owner);
        QCOMPARE(user.status, QStringLiteral("deleted"));
        // Ten keys, matching the ten fields compared above, so the empty server_id does not shrink
        // the written object.
        QCOMPARE(toJson(user).size(), size_t(10));
        QCOMPARE(user.displayLabel(), QStringLiteral("Deleted account"));

        // Two deleted members stay two members.
        const RoomMember a = fromJson<RoomMember>(without(memberJson("x"), "user"));
        const RoomMember b = fromJson<RoomMember>(without(memberJson("y"), "user"));
        QVERIFY(!(a == b));
        // Both members carry the same user, so user.id cannot tell deleted members apart; the
        // member's own id has to do that.
        QCOMPARE(a.user, b.user);
    }

    // Four list replies follow one rule: an empty list under the right key is accepted, an object
    // without the key is an error. The key name picks the reply type in the test.
    void listRepliesNeedTheirKey_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("members") << "members";
        QTest::newRow("users") << "users";
        QTest::newRow("webhooks") << "webhooks";
        QTest::newRow("shares") << "shares";
    }
    void listRepliesNeedTheirKey() {
        QFETCH(QString, key);
        // Builds the smallest valid document for the key, for example {"members":[]}.
        const QByteArray empty = "{\"" + key.toUtf8() + "\":[]}";
        // Picks the reply type at run time and returns the list size. The returns must agree on
        // one type, because the lambda's return type is deduced. Anything that is not one of the
        // three named keys ends up as shares, so a new table row needs its own branch before the
        // last return.
        auto decodeBoth = [&](const QByteArray& document) {
            if (key == "members") {
                return decode<MembersResponse>(document).members.size();
            }
            if (key == "users") {
                return decode<UsersResponse>(document).users.size();
            }
            if (key == "webhooks") {
                return decode<WebhooksResponse>(document).webhooks.size();
            }
            return decode<RoomSharesResponse>(document).shares.size();
        };
        QCOMPARE(decodeBoth(empty), qsizetype(0));
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeBoth("{}"));
    }

    // Roles match exactly and with case: "Owner" lands in others just like "admin", which has no
    // group of its own.
    void roleGroups() {
        QCOMPARE(memberRoleGroup("owner"), MemberRoleGroup::owners);
        QCOMPARE(memberRoleGroup("moderator"), MemberRoleGroup::moderators);
        QCOMPARE(memberRoleGroup("member"), MemberRoleGroup::members);
        QCOMPARE(memberRoleGroup("guest"), MemberRoleGroup::guests);
        QCOMPARE(memberRoleGroup("admin"), MemberRoleGroup::others);
        QCOMPARE(memberRoleGroup("Owner"), MemberRoleGroup::others);
        QCOMPARE(memberRoleGroupTitle(MemberRoleGroup::guests), QStringLiteral("Guests"));
        QCOMPARE(memberRoleGroupTitle(MemberRoleGroup::others), QStringLiteral("Others"));
        // Unknown roles are kept as sent.
        QCOMPARE(fromJson<RoomMember>(with(memberJson(), "role", "admin")).role, QStringLiteral("admin"));
    }

    // last_used_at may be null, but enabled and the rate are required, and a rate given as the
    // text "60" is not converted to a number.
    void webhooks_data() {
        QTest::addColumn<Json>("webhook");
        QTest::addColumn<bool>("ok");
        QTest::newRow("complete") << webhookJson() << true;
        QTest::newRow("last_used_at null") << with(webhookJson(), "last_used_at", nullptr) << true;
        QTest::newRow("no enabled") << without(webhookJson(), "enabled") << false;
        QTest::newRow("no rate") << without(webhookJson(), "rate_limit_per_minute") << false;
        QTest::newRow("rate as text") << with(webhookJson(), "rate_limit_per_minute", "60") << false;
    }
    void webhooks() {
        QFETCH(Json, webhook);
        QFETCH(bool, ok);
        const Json response{{"webhooks", Json::array({webhook})}};
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<WebhooksResponse>(response));
            return;
        }
        // Holds for both accepted rows: the fixture has no last_used_at, and the other row sets it
        // to null, which reads as unset.
        QVERIFY(!fromJson<WebhooksResponse>(response).webhooks.at(0).last_used_at.has_value());
    }

    // Covers three usage states: no timestamp, a timestamp the formatter can read, and one it
    // cannot. The formatter is passed in, so the expected text does not depend on the current
    // time.
    void webhookTexts() {
        IncomingWebhook webhook = fromJson<IncomingWebhook>(webhookJson());
        // The return type is spelled out because one branch returns a string and the other
        // nullopt, which cannot be deduced to one type.
        auto relative = [](const QString& text) -> std::optional<QString> {
            if (text.startsWith("2026")) {
                return QStringLiteral("5 minutes ago");
            }
            return std::nullopt;
        };
        QCOMPARE(webhookUsageText(webhook, relative), QStringLiteral("Never used"));
        webhook.last_used_at = QStringLiteral("2026-01-01T00:00:00Z");
        QCOMPARE(webhookUsageText(webhook, relative), QStringLiteral("Last used 5 minutes ago"));
        // The formatter returns nothing for this text, so the result drops the time but still says
        // the webhook was used, and does not fall back to "Never used".
        webhook.last_used_at = QStringLiteral("yesterday");
        QCOMPARE(webhookUsageText(webhook, relative), QStringLiteral("Used"));
        QCOMPARE(webhookStateText(webhook), QStringLiteral("Enabled"));
        QCOMPARE(webhookRateText(webhook), QStringLiteral("60 per minute"));

        // The secret comes beside the webhook and not inside it. The response has no id key of its
        // own, so id yields w1 from the nested webhook.
        const Json secret{
            {"webhook", webhookJson()}, {"secret", "whs_full"}, {"url", "https://demo/hooks/w1"}};
        QCOMPARE(fromJson<WebhookSecretResponse>(secret).id(), QStringLiteral("w1"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<WebhookSecretResponse>(without(secret, "secret")));
    }

    // Four statuses have fixed labels. Others are shown with a capital first letter per word and
    // the rest in lower case, so "pending review" becomes "Pending Review" and "aWAITING" becomes
    // "Awaiting". rejected and revoked are left out of listings, while unknown statuses stay
    // listed.
    void shares_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("listed");
        QTest::newRow("invited") << "invited"
                                 << "Invitation sent" << true;
        QTest::newRow("active") << "active"
                                << "Active" << true;
        QTest::newRow("rejected") << "rejected"
                                  << "Declined" << false;
        QTest::newRow("revoked") << "revoked"
                                 << "Revoked" << false;
        QTest::newRow("other") << "pending review"
                               << "Pending Review" << true;
        QTest::newRow("mixed case") << "aWAITING"
                                    << "Awaiting" << true;
    }
    void shares() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(bool, listed);
        const RoomShare share = fromJson<RoomShare>(with(shareJson(), "status", status.toStdString()));
        // The status is kept exactly as sent, mixed case included; just the label is reshaped.
        QCOMPARE(share.status, status);
        QCOMPARE(share.statusLabel(), label);
        QCOMPARE(share.isListed(), listed);
    }

    // The summary names the granted permissions in a fixed order after "Can", so the fixture's
    // read and post give "Can read, post" and the three refused ones are left out.
    void sharePermissions() {
        const RoomShare share = fromJson<RoomShare>(shareJson());
        QCOMPARE(share.permissions.summary(), QStringLiteral("Can read, post"));
        const RoomSharePermissions all{true, true, true, true, true};
        QCOMPARE(all.summary(), QStringLiteral("Can read, post, upload, invite own users, share further"));
        // A default-built set grants nothing and gets its own sentence instead of a "Can" with an
        // empty list.
        QCOMPARE(RoomSharePermissions{}.summary(), QStringLiteral("No permissions"));

        Json incomplete = shareJson();
        // The five flags are required: a missing share_further is an error and is not quietly read
        // as false.
        incomplete["permissions"].erase("share_further");
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<RoomShare>(incomplete));

        RoomShare other = share;
        // Flips one nested flag on a copy, so the difference in equality and hash can come from
        // nowhere but the permissions.
        other.permissions.upload = true;
        QVERIFY(!(share == other));
        QVERIFY(qHash(share) != qHash(other));
    }
};

// As no GUI application is created, code under test here has to get by with the core event system.
QTEST_GUILESS_MAIN(TestRooms)
#include "tst_rooms.moc"
