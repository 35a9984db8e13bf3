// Which actions a message offers and what they say: rights, menu, link, save/edit, feed row,
// attachment states.
#include "client/ApiError.h"
#include "conversation/MessageActions.h"
#include "model/Timestamp.h"
#include "support/Cancellation.h"

#include <QTest>

using namespace pallix;

namespace {

// A fixed moment in UTC in place of the real clock, so that ages come out the same on any day and
// in any time zone.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// The age counts back from kNow: the default 60 gives 11:59:00, and 900 gives 11:45:00.
Message messageFrom(const QString& sender, qint64 ageSeconds = 60) {
    Message m;
    m.id = "m1";
    m.room_id = "r1";
    m.text = "hello";
    m.sender.id = sender;
    m.sender.display_name = "Bob";
    m.created_at = formatServerTimestamp(kNow.addSecs(-ageSeconds));
    return m;
}

User user(const QString& id, bool admin = false) {
    User u;
    u.id = id;
    u.is_admin = admin;
    return u;
}

// An empty role leaves my_membership unset, which stands for someone who is not a member, rather
// than a member without a role. Callers that touch the membership must therefore pass a role.
Room roomWithRole(const QString& role) {
    Room room;
    room.id = "r1";
    room.kind = "channel";
    if (!role.isEmpty()) {
        room.my_membership = RoomMembership{};
        room.my_membership->role = role;
    }
    return room;
}

// Packs the five rights into one text with a fixed place for each and "-" for a missing one, so a
// table row can state them all and a failure shows which differ. "O-EDT" is one's own message that
// may be edited, deleted and answered in a thread, without moderating.
QString rightsText(const MessageRights& r) {
    return QString("%1%2%3%4%5")
        .arg(r.isOwn ? "O" : "-", r.canModerate ? "M" : "-", r.canEdit ? "E" : "-", r.canDelete ? "D" : "-",
             r.canOpenThread ? "T" : "-");
}

StoredAccount account(const QString& serverURL) {
    StoredAccount a;
    a.id = "acc";
    a.serverURL = serverURL;
    a.serverID = "";
    return a;
}

} // namespace

// These tests call plain functions with messages, rooms and attachments built by hand, without a
// server or a window. Rights come first: messageRights works them out from the message, the room
// and a context that carries the user, the settings and the time, and the menu and action row are
// then built from the result. The remaining tests cover links, failure texts, the edit sheet, feed
// rows and image states. No state is kept between tests, so their order does not matter.
class TestActions : public QObject {
    Q_OBJECT
private slots:
    void rights_data() {
        QTest::addColumn<Message>("message");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<qint64>("window"); // -1: none
        QTest::addColumn<bool>("inThread");
        QTest::addColumn<QString>("expected"); // Own Moderate Edit Delete Thread
        const Message own = messageFrom("u-me");
        const Message other = messageFrom("u-bob");
        QTest::newRow("own message") << own << "" << false << true << true << qint64(-1) << false << "O-EDT";
        QTest::newRow("other's message")
            << other << "" << false << true << true << qint64(-1) << false << "----T";
        // Compare with the next row: the setting takes deleting away from a plain member, while a
        // moderating role keeps it.
        QTest::newRow("deleting disabled")
            << own << "member" << false << true << false << qint64(-1) << false << "O-E-T";
        QTest::newRow("deleting disabled, owner")
            << own << "owner" << false << true << false << qint64(-1) << false << "OMEDT";
        QTest::newRow("moderator on other's")
            << other << "moderator" << false << true << true << qint64(-1) << false << "-M-DT";
        // An admin moderates without any role in the room and may delete although the setting is
        // off, but still may not edit someone else's text.
        QTest::newRow("admin on other's")
            << other << "" << true << true << false << qint64(-1) << false << "-M-DT";
        // Roles are compared letter for letter, so "Moderator" grants nothing.
        QTest::newRow("role in other case")
            << other << "Moderator" << false << true << true << qint64(-1) << false << "----T";
        QTest::newRow("editing disabled")
            << own << "" << false << false << true << qint64(-1) << false << "O--DT";
        // The window includes its last second: an age of 900 against 900 may still be edited, and
        // 901 in the next row may not. Deleting is not bound by the window.
        QTest::newRow("age equals window")
            << messageFrom("u-me", 900) << "" << false << true << true << qint64(900) << false << "O-EDT";
        QTest::newRow("age past window")
            << messageFrom("u-me", 901) << "" << false << true << true << qint64(900) << false << "O--DT";
        // The window here is 1 s, which the usual age of 60 s would exceed; editing stays possible
        // because no age can be worked out from the text.
        Message unparsable = own;
        unparsable.created_at = "yesterday";
        QTest::newRow("unparsable age allows edit")
            << unparsable << "" << false << true << true << qint64(1) << false << "O-EDT";
        // Not even the owner may edit or delete a deleted message, but its thread can still be
        // opened.
        Message deleted = own;
        deleted.deleted_at = "2026-03-10T11:00:00Z";
        QTest::newRow("deleted") << deleted << "owner" << false << true << true << qint64(-1) << false
                                 << "OM--T";
        // A message with a parent has no thread of its own to open. The row after it loses the
        // same right for another reason, being shown inside the thread panel.
        Message reply = own;
        reply.parent_id = "root";
        QTest::newRow("reply") << reply << "" << false << true << true << qint64(-1) << false << "O-ED-";
        QTest::newRow("in thread panel")
            << own << "" << false << true << true << qint64(-1) << true << "O-ED-";
    }
    void rights() {
        QFETCH(Message, message);
        QFETCH(QString, role);
        QFETCH(bool, admin);
        QFETCH(bool, editing);
        QFETCH(bool, deleting);
        QFETCH(qint64, window);
        QFETCH(bool, inThread);
        QFETCH(QString, expected);
        MessageRightsContext context;
        context.user = user("u-me", admin);
        context.editingEnabled = editing;
        context.deletingEnabled = deleting;
        // The table's -1 becomes an empty optional, meaning no limit; passed on as a number it
        // would be a window that any age exceeds.
        context.editWindowSeconds = window < 0 ? std::nullopt : std::make_optional(window);
        context.now = kNow;
        QCOMPARE(rightsText(messageRights(message, roomWithRole(role), inThread, context)), expected);
    }

    // The context has no user, so nothing counts as one's own, not even a message from "u-me".
    // Opening the thread is all that is left.
    void signedOutHasNoRights() {
        MessageRightsContext context;
        context.now = kNow;
        QCOMPARE(rightsText(messageRights(messageFrom("u-me"), roomWithRole(""), false, context)),
                 QString("----T"));
    }

    void menuAndActionRow() {
        using E = MessageMenuEntry;
        MessageRightsContext context;
        context.user = user("u-me");
        context.now = kNow;
        const Message own = messageFrom("u-me");
        // Neither editing nor deleting is switched on in this context, yet both entries are
        // expected below: a fresh context allows them.
        const MessageRights rights = messageRights(own, roomWithRole(""), false, context);
        QCOMPARE(messageMenuEntries(own, rights, false),
                 (QList<E>{E::Save, E::ReplyInThread, E::CopyText, E::CopyLink, E::Edit, E::Delete}));

        // Two things change here while the rights stay the same: the text is empty and the last
        // argument is true. Copying the text and replying in a thread both drop out of the list.
        Message empty = own;
        empty.text.clear();
        QCOMPARE(messageMenuEntries(empty, rights, true),
                 (QList<E>{E::Save, E::CopyLink, E::Edit, E::Delete}));
        QVERIFY(!messageActionEnabled(MessageAction::CopyText, empty));

        // Any value in deleted_at marks the message as deleted; it need not be a valid time. The
        // menu shrinks to the link, although the rights of a deleted message still include opening
        // its thread.
        Message deleted = own;
        deleted.deleted_at = "x";
        const MessageRights deletedRights = messageRights(deleted, roomWithRole("owner"), false, context);
        QCOMPARE(messageMenuEntries(deleted, deletedRights, false), QList<E>{E::CopyLink});
        QVERIFY(!saveButtonEnabled(deleted, false));
        QVERIFY(!saveButtonEnabled(own, true));

        using A = MessageAction;
        QCOMPARE(messageActionRow(rights),
                 (QList<A>{A::React, A::ReplyInThread, A::Save, A::CopyText, A::Edit, A::Delete}));
        // With no rights at all, the row keeps the three actions that need none.
        MessageRights none;
        QCOMPARE(messageActionRow(none), (QList<A>{A::React, A::Save, A::CopyText}));
        QCOMPARE(messageMenuTitle(E::Save, true), QString("Remove saved message"));
        QCOMPARE(messageMenuSymbol(E::Save, false), QString("bookmark"));
        QCOMPARE(saveButtonIdentifier(own), QString("message.bookmark.m1"));
    }

    // An empty expected text means that no link is made. The message id in these rows is "m/1", to
    // show that a slash stays as it is inside the query.
    void links_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("roomID");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << "https://chat.example.org"
                               << "r1"
                               << "pallix://open?server=https://chat.example.org&room=r1&message=m/1";
        QTest::newRow("http still links") << "http://10.0.0.2:4000/"
                                          << "r1"
                                          << "pallix://open?server=http://10.0.0.2:4000/&room=r1&message=m/1";
        // Unencoded, "r&1=2" would break into room=r and a second parameter 1=2. The next row
        // guards the server address in the same way, while its ":" and "/" may stand as they are.
        QTest::newRow("room id encoded") << "https://x.org"
                                         << "r&1=2"
                                         << "pallix://open?server=https://x.org&room=r%261%3D2&message=m/1";
        QTest::newRow("ampersand in the server path")
            << "https://x.org/a&b"
            << "r1"
            << "pallix://open?server=https://x.org/a%26b&room=r1&message=m/1";
        // An address with a name and password gives no link, so that they do not travel along in
        // it.
        QTest::newRow("user info") << "https://u:p@x.org"
                                   << "r1"
                                   << "";
        QTest::newRow("fragment") << "https://x.org/#a"
                                  << "r1"
                                  << "";
        QTest::newRow("no room") << "https://x.org"
                                 << ""
                                 << "";
        QTest::newRow("unparsable address") << "::::"
                                            << "r1"
                                            << "";
    }
    void links() {
        QFETCH(QString, server);
        QFETCH(QString, roomID);
        QFETCH(QString, expected);
        Message m = messageFrom("u-bob");
        m.id = "m/1";
        m.room_id = roomID;
        QCOMPARE(messageLink(account(server), m), expected);
        // Without an account there is no server to name. QString compares null and empty as equal,
        // so this matches the rows that expect "".
        QCOMPARE(messageLink(std::nullopt, m), QString());
    }

    // Three kinds of failure go through the same functions. An error from the Space shows the
    // Space's own message, and a transport error a fixed text instead of its "down". A
    // cancellation gives no text, as it is not a failure to report.
    void failures() {
        const auto spaceError =
            std::make_exception_ptr(PallixAPIError(403, "forbidden", "Only moderators may delete."));
        const auto network =
            std::make_exception_ptr(TransportError(TransportError::Kind::Network, 99, "down"));
        const auto cancelled = std::make_exception_ptr(CancellationError());
        QCOMPARE(deleteFailureText(spaceError), std::optional<QString>("Only moderators may delete."));
        QCOMPARE(deleteFailureText(network), std::optional<QString>("The message could not be deleted."));
        QCOMPARE(deleteFailureText(cancelled), std::nullopt);
        QCOMPARE(saveFailureText(network), std::optional<QString>("Could not update saved message."));
        QCOMPARE(saveFailureText(cancelled), std::nullopt);
        QCOMPARE(editFailureText(network), std::optional<QString>("The message could not be saved."));
        QCOMPARE(editFailureText(cancelled), std::nullopt);
        QCOMPARE(imageLoadFailureText(network), std::optional<QString>("The image could not be loaded."));
        QCOMPARE(imageLoadFailureText(cancelled), std::nullopt);
    }

    void editSheet_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<bool>("attachments");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("changed") << "a" << false << "b" << false << true;
        // The typed text is compared without its outer white space, so "  a\n" counts as the
        // unchanged "a".
        QTest::newRow("only outer white space") << "a" << false << "  a\n" << false << false;
        QTest::newRow("while saving") << "a" << false << "b" << true << false;
        QTest::newRow("emptied without files") << "a" << false << " \n " << false << false;
        // A message may lose its whole text as long as files remain. The row after it shows that
        // files alone are not enough: empty to empty is no change.
        QTest::newRow("emptied with files") << "a" << true << " \n " << false << true;
        QTest::newRow("empty text stays empty") << "" << true << "" << false << false;
    }
    void editSheet() {
        QFETCH(QString, original);
        QFETCH(bool, attachments);
        QFETCH(QString, typed);
        QFETCH(bool, saving);
        QFETCH(bool, canSave);
        Message m = messageFrom("u-me");
        m.text = original;
        if (attachments) {
            m.attachments.append(Attachment{});
        }
        QCOMPARE(editCanSave(typed, m, saving), canSave);
        // Compares the two booleans, so the hint about files must appear when there are some and
        // be absent when there are none.
        QCOMPARE(editHint(m).startsWith("The files stay attached"), attachments);
    }

    void feedRow() {
        Message m = messageFrom("u-bob");
        // Without a display name the result is empty; the sender's id does not step in for it.
        m.sender.display_name = "";
        QCOMPARE(feedSenderName(m), QString());
        m.sender_override = "Deploy";
        QCOMPARE(feedSenderName(m), QString("Deploy"));

        // Line breaks turn into spaces and the outer white space goes, which puts the preview on
        // one line.
        m.text = "  one\ntwo \n";
        QCOMPARE(feedPreviewText(m), QString("one two"));
        // White space alone counts as no text, so the preview falls back to the number of files:
        // 0, then "a file" for one, then 2.
        m.text = " \n\t";
        QCOMPARE(feedPreviewText(m), QString("Shared 0 files"));
        m.attachments.append(Attachment{});
        QCOMPARE(feedPreviewText(m), QString("Shared a file"));
        m.attachments.append(Attachment{});
        QCOMPARE(feedPreviewText(m), QString("Shared 2 files"));

        Room channel = roomWithRole("");
        QCOMPARE(feedRoomLabel(channel, "general"), QString("#general"));
        channel.kind = "direct";
        QCOMPARE(feedRoomLabel(channel, "Ada"), QString("Ada"));

        // A room without a membership counts as not muted, so muting is what the label offers.
        QCOMPARE(roomMuteLabel(roomWithRole("")).text, QString("Mute"));
        Room muted = roomWithRole("member");
        // Safe to reach through the optional, as roomWithRole fills the membership when the role
        // is not empty.
        muted.my_membership->muted = true;
        QCOMPARE(roomMuteLabel(muted).text, QString("Unmute"));
        QCOMPARE(roomMuteLabel(muted).symbol, QString("speaker.wave.2"));
    }

    void attachmentStates() {
        Attachment a;
        a.id = "f9";
        a.filename = "x.png";
        a.status = "ready";
        a.preview_ready = true;
        // The key joins account, file, status, preview flag and a number, so a change in any of
        // them gives a different key. An unset preview flag reads as false, and a missing account
        // leaves the first part empty but keeps its colon.
        QCOMPARE(imageLoadKey(QString("a1"), a, 0), QString("a1:f9:ready:true:0"));
        a.preview_ready.reset();
        QCOMPARE(imageLoadKey(std::nullopt, a, 2), QString(":f9:ready:false:2"));

        QCOMPARE(inlineImageState(false, a, false), InlineImageState::Loading);
        QCOMPARE(inlineImageState(false, a, true), InlineImageState::Error);
        // A picture that is already there wins over a failure; without one, the failure decides
        // between Error and Loading.
        QCOMPARE(inlineImageState(true, a, true), InlineImageState::Image);
        // The status is compared letter for letter, so "Ready" is not "ready" and the picture
        // counts as unavailable. The text shows the status as it was received.
        a.status = "Ready";
        QCOMPARE(inlineImageState(false, a, false), InlineImageState::Unavailable);
        QCOMPARE(unavailableImageText(a), QString("Image unavailable (Ready)"));
        QCOMPARE(openImageLabel(a), QString("Open x.png at full size"));
        QCOMPARE(attachmentRowLabel(a), QString("Attachment x.png"));

        // The MIME type, unlike the status, is read without regard to case.
        a.mime_type = "IMAGE/PNG";
        QVERIFY(a.isImage());
        // The name still ends in .png, yet this is no image: the MIME type decides, not the file's
        // name.
        a.mime_type = "application/octet-stream";
        QVERIFY(!a.isImage());
    }
};

QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
