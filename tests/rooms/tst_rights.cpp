// Who sees which cards of a room's details and who may remove whom: the rights table by viewer and
// room, and the open card following rights and room changes in a store.
#include "DetailsFixture.h"

#include "rooms/RoomDetailsModel.h"
#include "rooms/RoomDetailsRights.h"

#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace detailstest;

namespace {

// An empty role leaves my_membership unset, so a row with "" stands for a viewer with no
// membership at all, not for a member whose role is blank. The id and the public visibility are
// the same for every room made here, so the checks turn on kind, locality and role alone.
Room room(const QString& kind, bool local, const QString& role) {
    Room r;
    r.id = QStringLiteral("r1");
    r.kind = kind;
    r.is_local = local;
    r.visibility = QStringLiteral("public");
    if (!role.isEmpty()) {
        // The optional has to hold a value before the next line writes through it; using -> on an
        // empty std::optional is undefined.
        r.my_membership = RoomMembership{};
        r.my_membership->role = role;
    }
    return r;
}

// A signed-out viewer is std::nullopt, and admin is then ignored, because there is no user to
// carry the flag. The id "u-me" is the one removal() gives to the target in its self rows.
std::optional<User> viewer(bool signedIn, bool admin) {
    if (!signedIn) {
        return std::nullopt;
    }
    User u;
    u.id = QStringLiteral("u-me");
    u.is_admin = admin;
    return u;
}

// The membership id differs from the user id: "u-me" becomes "mem-u-me". A rule that compared the
// viewer with the membership id would therefore never recognise the viewer's own row. The local
// flag is about the member's server and is independent of the room's is_local.
RoomMember member(const QString& userID, const QString& role, bool local = true) {
    RoomMember m;
    m.id = QStringLiteral("mem-") + userID;
    m.role = role;
    m.user.id = userID;
    m.user.is_local = local;
    return m;
}

// Joining the raw names lets one comparison check both which cards are offered and their order,
// and a failure prints them readably. Members followed by Sharing gives "members,sharing".
QString sectionsText(const QList<RoomDetailsSection>& sections) {
    QStringList raw;
    for (RoomDetailsSection s : sections) {
        raw << toRaw(s);
    }
    return raw.join(QLatin1Char(','));
}

} // namespace

class RightsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs matrix() once for each row. The values of a row are streamed in the order of
    // the addColumn calls, and matrix() fetches them by column name and type, so a renamed, moved
    // or retyped column has to change in both places.
    void matrix_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("sections");
        QTest::addColumn<bool>("addPeople");
        QTest::addColumn<bool>("canShare");
        QTest::addColumn<bool>("webLink");
        const QString all = "members,sharing,webhooks,settings";
        QTest::newRow("local channel, admin member")
            << "channel" << true << true << true << "member" << all << true << true << true;
        // With no membership the whole set of rights has to come from is_admin.
        QTest::newRow("local channel, admin without membership")
            << "channel" << true << true << true << "" << all << true << true << true;
        QTest::newRow("local channel, owner") << "channel" << true << true << false << "owner"
                                              << "members,sharing,settings" << true << true << false;
        QTest::newRow("local channel, moderator") << "channel" << true << true << false << "moderator"
                                                  << "members,sharing,settings" << true << false << false;
        QTest::newRow("local channel, member") << "channel" << true << true << false << "member"
                                               << "members,sharing" << false << false << false;
        QTest::newRow("local channel, guest") << "channel" << true << true << false << "guest"
                                              << "members,sharing" << false << false << false;
        // Roles are matched with case: "Owner" is not "owner", so this viewer gets what a plain
        // member gets.
        QTest::newRow("local channel, other role") << "channel" << true << true << false << "Owner"
                                                   << "members,sharing" << false << false << false;
        QTest::newRow("local channel, no membership") << "channel" << true << true << false << ""
                                                      << "members,sharing" << false << false << false;
        // Being both admin and owner gives no say over a channel of another server: adding people,
        // sharing, webhooks and settings all go. Only the web link stays, because it follows the
        // admin flag and not the room's locality.
        QTest::newRow("remote channel, admin") << "channel" << false << true << true << "owner"
                                               << "members,sharing" << false << false << true;
        QTest::newRow("remote channel, owner") << "channel" << false << true << false << "owner"
                                               << "members,sharing" << false << false << false;
        QTest::newRow("remote channel, moderator") << "channel" << false << true << false << "moderator"
                                                   << "members,sharing" << false << false << false;
        // canShare() is true here although the Sharing card is not offered. The flag and the card
        // list are decided separately, so neither can be derived from the other. Adding people is
        // refused even to an admin owner, since this is not a channel.
        QTest::newRow("direct, admin owner") << "direct" << true << true << true << "owner"
                                             << "members" << false << true << true;
        QTest::newRow("group, moderator") << "group" << true << true << false << "moderator"
                                          << "members" << false << false << false;
        QTest::newRow("direct, member") << "direct" << true << true << false << "member"
                                        << "members" << false << false << false;
        // The membership role counts even without a user, so the owner's cards and rights remain.
        // What needs an admin user, the webhooks card and the web link, is missing.
        QTest::newRow("no user, owner of local channel")
            << "channel" << true << false << false << "owner"
            << "members,sharing,settings" << true << true << false;
    }

    void matrix() {
        QFETCH(QString, kind);
        QFETCH(bool, local);
        QFETCH(bool, signedIn);
        QFETCH(bool, admin);
        QFETCH(QString, role);
        QFETCH(QString, sections);
        QFETCH(bool, addPeople);
        QFETCH(bool, canShare);
        QFETCH(bool, webLink);
        // Room and viewer are kept in named locals that live as long as rights, so the checks hold
        // whether it copies them or refers to them.
        const Room r = room(kind, local, role);
        const std::optional<User> user = viewer(signedIn, admin);
        const RoomRights rights{r, user};
        QCOMPARE(sectionsText(rights.visibleSections()), sections);
        QCOMPARE(rights.canManageChannel(), addPeople);
        QCOMPARE(rights.canShare(), canShare);
        QCOMPARE(rights.showsWebLink(), webLink);
    }

    // Each row has two roles: viewerRole goes into the room's membership, targetRole into the
    // member to be removed. When self is true the target is the viewer, and allowed then means
    // leaving the room.
    void removal_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("viewerRole");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("roomLocal");
        QTest::addColumn<QString>("targetRole");
        QTest::addColumn<bool>("targetLocal");
        QTest::addColumn<bool>("self");
        QTest::addColumn<bool>("allowed");
        // The viewer's own role is only "member", so the permission can come from nothing but the
        // admin flag.
        QTest::newRow("admin removes owner") << true << "member"
                                             << "channel" << true << "owner" << true << false << true;
        QTest::newRow("owner removes owner") << false << "owner"
                                             << "channel" << true << "owner" << true << false << true;
        QTest::newRow("moderator cannot remove owner")
            << false << "moderator"
            << "channel" << true << "owner" << true << false << false;
        QTest::newRow("moderator removes member") << false << "moderator"
                                                  << "channel" << true << "member" << true << false << true;
        // A role the rules do not know is still removable by a moderator. Together with the two
        // rows before it this shows that owners are the exception, rather than members and guests
        // being a list of allowed targets.
        QTest::newRow("moderator removes other role")
            << false << "moderator"
            << "channel" << true << "visitor" << true << false << true;
        QTest::newRow("member removes nobody") << false << "member"
                                               << "channel" << true << "guest" << true << false << false;
        // The viewer is admin and owner in a local channel, the strongest case in this table, and
        // is still refused because the target's user is not local.
        QTest::newRow("nobody removes a guest of another server")
            << true << "owner"
            << "channel" << true << "member" << false << false << false;
        QTest::newRow("remote room: no removal") << true << "owner"
                                                 << "channel" << false << "member" << true << false << false;
        // Leaving goes through the same canRemove() call. A guest may not remove others but may
        // remove itself, so the self case does not depend on the viewer's role.
        QTest::newRow("guest leaves a local channel") << false << "guest"
                                                      << "channel" << true << "guest" << true << true << true;
        QTest::newRow("no leaving a remote channel")
            << false << "member"
            << "channel" << false << "member" << true << true << false;
        QTest::newRow("no leaving a direct conversation")
            << false << "owner"
            << "direct" << true << "owner" << true << true << false;
        // Removing others is not limited to channels: an owner may do it in a local group, while
        // the row before refuses even leaving in a direct conversation.
        QTest::newRow("owner removes in a local group")
            << false << "owner"
            << "group" << true << "member" << true << false << true;
    }

    void removal() {
        QFETCH(bool, admin);
        QFETCH(QString, viewerRole);
        QFETCH(QString, kind);
        QFETCH(bool, roomLocal);
        QFETCH(QString, targetRole);
        QFETCH(bool, targetLocal);
        QFETCH(bool, self);
        QFETCH(bool, allowed);
        const Room r = room(kind, roomLocal, viewerRole);
        const std::optional<User> user = viewer(true, admin);
        const RoomRights rights{r, user};
        QCOMPARE(rights.canRemove(member(self ? "u-me" : "u-other", targetRole, targetLocal)), allowed);
    }

    // Rights follow the store: a card that vanishes while open hands the opening to Members, a new
    // room opens on Members, and pressing the open card keeps it open.
    void selectionFollowsRightsAndRoom() {
        Fixture f;
        // Without the admin flag an owner is not offered the webhooks card. Both the expected list
        // below and the later attempt to select "webhooks" rely on that.
        f.setAdmin(false);
        // The returned copy is kept so that its role can be changed later and written back to the
        // store.
        Room owned = f.seedRoom(channel("general", "owner"));
        f.seedRoom(channel("random", "owner"));
        RoomDetailsModel model;
        model.setStore(f.store.get());
        model.setRoomID("general");
        QCOMPARE(model.sections(), QStringList({"members", "sharing", "settings"}));
        QCOMPARE(model.subtitle(), QStringLiteral("#general"));
        model.select("settings");
        QCOMPARE(model.selection(), QStringLiteral("settings"));
        model.select("settings");
        QCOMPARE(model.selection(), QStringLiteral("settings"));
        model.select("webhooks"); // not offered: nothing changes
        QCOMPARE(model.selection(), QStringLiteral("settings"));

        // This changes the local copy only; the model learns of it through the upsert on the next
        // line. As a plain member the viewer loses the settings card that is open, so the
        // selection has to fall back.
        owned.my_membership->role = QStringLiteral("member");
        f.store->upsertRooms({owned}, std::nullopt, false);
        QCOMPARE(model.sections(), QStringList({"members", "sharing"}));
        QCOMPARE(model.selection(), QStringLiteral("members"));

        // Sharing is opened first because Members would be selected anyway and prove nothing. The
        // viewer owns "random" and so would be offered Sharing there too; the return to Members
        // comes from the room change, not from a lost right.
        model.select("sharing");
        model.setRoomID("random");
        QCOMPARE(model.selection(), QStringLiteral("members"));
    }

    void settingsIdentityIgnoresOtherFields() {
        Fixture f;
        Room r = f.seedRoom(channel("general", "owner"));
        RoomDetailsModel model;
        model.setStore(f.store.get());
        model.setRoomID("general");
        const QString before = model.settingsIdentity();
        // Unset fields leave empty text between the bars, so the remaining parts keep their
        // places.
        QCOMPARE(before, QStringLiteral("general|general||public|"));
        // The new count reaches the model, as memberCount() shows, but not the identity string.
        // Code that compares identities therefore sees no change when only the number of members
        // moves.
        r.member_count = 12;
        f.store->upsertRooms({r}, std::nullopt, false);
        QCOMPARE(model.settingsIdentity(), before);
        QCOMPARE(model.memberCount(), 12);
        // The two spaces are not trimmed, neither in the identity nor in the check whether a topic
        // is shown.
        r.topic = QStringLiteral("  ");
        f.store->upsertRooms({r}, std::nullopt, false);
        QVERIFY(model.settingsIdentity() != before);
        QVERIFY(model.showsTopic()); // spaces are a topic; only an empty one is hidden
    }
};

// The Q_OBJECT class is defined in this .cpp file, so the moc output has to be included after it;
// without that include the test does not link.
QTEST_MAIN(RightsTest)
#include "tst_rights.moc"
