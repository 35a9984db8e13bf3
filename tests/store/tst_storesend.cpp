// Sending messages and slash commands, and uploads, against the test Space.
#include "StoreFixture.h"

#include "support/Cancellation.h"

#include <QCryptographicHash>
#include <QFile>

using namespace pallix;
using namespace storetest;
using testspace::makeEvent;
using testspace::Reply;

namespace {

// Not a coroutine itself: it hands on the task of sendMessage, with parent and attachments in the
// other order. The callers run or await that task in the same expression, so temporary strings
// passed by reference live until it ends.
QCoro::Task<std::optional<QString>> send(Fixture& f, const Room& room, const QString& text,
                                         QStringList attachments = {},
                                         std::optional<QString> parent = std::nullopt,
                                         const QString& clientID = QStringLiteral("cmid-1")) {
    return f.store->sendMessage(text, room, parent, attachments, clientID);
}

// The file is closed, and with that flushed, when the QFile goes out of scope at the return, so
// the content is on disk before the caller uses the path. It lies in the fixture's temporary
// folder.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& content) {
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

// Reads the Space's own record of an upload, which shows what arrived and not what the store
// believes it sent. An unknown id gives an empty object, so the comparisons then fail on their
// values.
QJsonObject upload(Fixture& f, const QString& id) {
    return f.space.state().value("uploads").toObject().value(id).toObject();
}

} // namespace

// The tests look from two sides: at the requests the Space received, and at what the store holds
// afterwards. A send or upload that fails throws to its caller, and failureOf catches that for
// inspection. Tests that switch the account or deliver an event in the middle of a request detach
// the task, wait until the Space has seen the request, act, and then wait for the task to end.
class TestStoreSend : public QObject {
    Q_OBJECT

private slots:
    void postsTrimmedBodyAndMergesReply() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        // Only the ends are trimmed: the spaces and line breaks around the text go, the line break
        // between "hi" and "there" stays.
        const auto notice = testkit::run(send(f, room, "  \n hi\nthere \n", {}, QStringLiteral("root-1")));
        QVERIFY(!notice);
        const auto posts = f.api("POST", "/rooms/r1/messages");
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = posts[0].jsonBody();
        QCOMPARE(body.value("text").toString(), QString("hi\nthere"));
        QCOMPARE(body.value("client_message_id").toString(), QString("cmid-1"));
        QCOMPARE(body.value("parent_id").toString(), QString("root-1"));
        // An empty attachment list is left out of the body, not sent as an empty array.
        QVERIFY(!body.contains("attachment_ids"));
        // No event is delivered in this test, so the message can only come from the reply to the
        // POST.
        QCOMPARE(f.store->messages("r1").size(), 1);
        QCOMPARE(f.store->messages("r1")[0].text, QString("hi\nthere"));

        // Without a parent the member is absent, not null.
        testkit::run(send(f, room, "second", {}, std::nullopt, "cmid-2"));
        QVERIFY(!f.api("POST", "/rooms/r1/messages").last().jsonBody().contains("parent_id"));
    }

    void blankTextWithoutAttachmentsSendsNothing() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        // The text is empty once trimmed and there is nothing attached, so the call returns
        // without a notice and without an error, and the room does not even get a message list.
        QVERIFY(!testkit::run(send(f, room, " \n\t ")));
        QVERIFY(f.api("POST", "/rooms/r1/messages").isEmpty());
        QVERIFY(!f.store->hasMessageList("r1"));
    }

    // A command is a slash and a name in lower-case letters that ends at white space or at the end
    // of the text. "/path/to/file" fails because a second slash follows the name. The column
    // "sent" is the text expected in the body, whichever way it goes.
    void routing_data() {
        QTest::addColumn<bool>("commands");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("toCommands");
        QTest::addColumn<QString>("sent");
        QTest::newRow("command") << true << "/giphy cats" << true << "/giphy cats";
        QTest::newRow("command alone") << true << "/giphy" << true << "/giphy";
        QTest::newRow("tab after name") << true << "/away\tback soon" << true << "/away\tback soon";
        // The text is trimmed before it is examined, so spaces in front do not turn a command into
        // a message.
        QTest::newRow("leading spaces") << true << "   /giphy cats" << true << "/giphy cats";
        QTest::newRow("upper case") << true << "/Giphy cats" << false << "/Giphy cats";
        QTest::newRow("slash space") << true << "/ cats" << false << "/ cats";
        QTest::newRow("digits") << true << "/123" << false << "/123";
        QTest::newRow("path") << true << "/path/to/file" << false << "/path/to/file";
        QTest::newRow("not at start") << true << "hello /giphy" << false << "hello /giphy";
        // A second slash marks the text as a message, and one slash is taken off. This holds only
        // where commands are supported: otherwise, as in the last row, both slashes are sent as
        // typed.
        QTest::newRow("escaped") << true << "//giphy cats" << false << "/giphy cats";
        QTest::newRow("unsupported") << false << "/giphy cats" << false << "/giphy cats";
        QTest::newRow("unsupported escape") << false << "//giphy cats" << false << "//giphy cats";
    }
    void routing() {
        QFETCH(bool, commands);
        QFETCH(QString, text);
        QFETCH(bool, toCommands);
        QFETCH(QString, sent);
        Fixture f;
        f.accounts.commands = commands;
        const Room room = f.seedRoom("r1");
        testkit::run(send(f, room, text));
        const auto commandPosts = f.api("POST", "/rooms/r1/commands");
        const auto messagePosts = f.api("POST", "/rooms/r1/messages");
        // Both paths are counted, so a text that was posted to both or to neither is noticed. It
        // also keeps the [0] below within range.
        QCOMPARE(commandPosts.size(), toCommands ? 1 : 0);
        QCOMPARE(messagePosts.size(), toCommands ? 0 : 1);
        const QJsonObject body = (toCommands ? commandPosts : messagePosts)[0].jsonBody();
        QCOMPARE(body.value("text").toString(), sent);
        QCOMPARE(body.value("client_message_id").toString(), QString("cmid-1"));
    }

    // A notice is handed back only after the sync it starts has run; nothing is merged.
    void commandNoticeRunsSync() {
        Fixture f;
        f.accounts.commands = true;
        const Room room = f.seedRoom("r1");
        const auto notice = testkit::run(send(f, room, "/away lunch", {"att-9"}));
        QCOMPARE(notice, std::optional<QString>("Ran /away."));
        QCOMPARE(f.api("POST", "/rooms/r1/commands")[0].jsonBody().value("attachment_ids").toArray(),
                 QJsonArray{"att-9"});
        // Read directly after the task has ended, with no waiting: the sync must be finished by
        // the time the notice is returned, not just started.
        QCOMPARE(f.roomListRequests(), 1);
        QCOMPARE(f.syncRequests(), 1);
        QVERIFY(!f.store->hasMessageList("r1"));
    }

    // When the command's reply carries a message, that message is merged as for a normal send.
    // There is then no notice, and no sync is needed to bring it in.
    void commandMessageIsMerged() {
        Fixture f;
        f.accounts.commands = true;
        const Room room = f.seedRoom("r1");
        QVERIFY(!testkit::run(send(f, room, "/echo hello")));
        QCOMPARE(f.store->messages("r1").size(), 1);
        QCOMPARE(f.store->messages("r1")[0].text, QString("hello"));
        QCOMPARE(f.syncRequests(), 0);
    }

    // A refused send changes nothing and leaves the sentence to the caller; the retry carries the
    // same client message id, and the "message.created" event that beats the reply is merged with
    // it into one message.
    void failedSendThenRetryMergesOnce() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        f.space.scriptApi("POST", "/rooms/r1/messages",
                          Reply::error(422, "validation_failed", "That message is too long."));
        const auto failure = failureOf(send(f, room, "hello", {}, std::nullopt, "retry-id"));
        QCOMPARE(apiMessage(failure), QString("That message is too long."));
        QVERIFY(f.store->messages("r1").isEmpty());
        QVERIFY(!f.store->lastError());

        // Holds back the reply to the retry, which leaves time to deliver the event first.
        f.space.state().insert("message_reply_delay_ms", 200);
        bool done = false;
        auto retry = [](Fixture* f, Room room, bool* done) -> QCoro::Task<void> {
            co_await send(*f, room, "hello", {}, std::nullopt, "retry-id");
            *done = true;
        };
        detach(retry(&f, room, &done));
        // The refused attempt counts as well, so the retry has reached the Space when there are
        // two posts.
        QVERIFY(testkit::waitUntil([&] { return f.api("POST", "/rooms/r1/messages").size() == 2; }));
        // The Space has stored the message already although its reply is still delayed, so the
        // event can carry the very message that the reply will bring.
        const QJsonObject stored =
            f.space.state().value("messages").toObject().value("r1").toArray().last().toObject();
        f.store->applyEvents({record<SyncEvent>(makeEvent("message.created", "r1", {{"message", stored}}))});
        // Checked before the reply is in: the event alone has added the message. The check of the
        // ids at the end shows that the reply added no second one.
        QCOMPARE(f.store->messages("r1").size(), 1);
        QVERIFY(testkit::waitUntil([&] { return done; }));
        const auto posts = f.api("POST", "/rooms/r1/messages");
        QCOMPARE(posts[1].jsonBody().value("client_message_id").toString(), QString("retry-id"));
        QCOMPARE(messageIDs(*f.store, "r1"), QStringList{stored.value("id").toString()});
    }

    void accountSwitchDropsReply() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        f.space.state().insert("message_reply_delay_ms", 150);
        std::exception_ptr failure;
        bool done = false;
        // A detached task has no caller to throw to, so the exception is stored for the test to
        // look at. The Room is taken by value and so lives in the coroutine's frame.
        auto run = [](Fixture* f, Room room, std::exception_ptr* failure, bool* done) -> QCoro::Task<void> {
            try {
                co_await send(*f, room, "late");
            } catch (...) {
                *failure = std::current_exception();
            }
            *done = true;
        };
        detach(run(&f, room, &failure, &done));
        // The reset has to hit a send that is already under way. The reply that comes later
        // belongs to the old session, so the send ends as cancelled and no message list is
        // created.
        QVERIFY(testkit::waitUntil([&] { return !f.api("POST", "/rooms/r1/messages").isEmpty(); }));
        f.store->reset();
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QVERIFY(isCancellation(failure));
        QVERIFY(!f.store->hasMessageList("r1"));
    }

    // Start, streamed transfer to the address handed out (its headers, no bearer token), finalize;
    // the attachment then travels with a message whose text is empty.
    void fileUploadThenSend() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        // 204800 bytes, where byte i is i * 7 modulo 256: 0, 7, 14 and so on, repeating after 256
        // bytes. Lost data shows in the byte count, and altered data in the hash.
        QByteArray content(200 * 1024, '\0');
        for (int i = 0; i < content.size(); ++i) {
            content[i] = char(i * 7);
        }
        const QString path = writeFile(f.folder, "report.pdf", content);
        const Attachment attachment = testkit::run(f.store->uploadFile(path, room));
        QCOMPARE(attachment.status, QString("ready"));
        const QJsonObject announced = f.api("POST", "/rooms/r1/uploads")[0].jsonBody();
        // Name, type and size are announced before any content is sent, so the size has to be
        // known from the file beforehand.
        QCOMPARE(announced, (QJsonObject{{"filename", "report.pdf"},
                                         {"mime_type", "application/pdf"},
                                         {"byte_size", content.size()}}));
        const QJsonObject received = upload(f, attachment.id).value("received").toObject();
        QCOMPARE(received.value("method").toString(), QString("PUT"));
        QCOMPARE(received.value("bytes").toInteger(), qint64(content.size()));
        QCOMPARE(received.value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        // The transfer goes to an address the Space handed out, so the account's token must not be
        // sent along with it.
        QVERIFY(received.value("authorization").toString().isEmpty());
        const auto finalize = f.api("POST", "/uploads/*/finalize");
        QCOMPARE(finalize.size(), 1);
        QCOMPARE(finalize[0].segments.value(4), attachment.id);
        QCOMPARE(finalize[0].jsonBody(), QJsonObject{});

        // The text is blank here too, but an attachment is enough to send the message. The text
        // member is then present as an empty string, not left out.
        testkit::run(send(f, room, "  ", {attachment.id}));
        const QJsonObject body = f.api("POST", "/rooms/r1/messages")[0].jsonBody();
        QCOMPARE(body.value("text").toString(), QString(""));
        QCOMPARE(body.value("attachment_ids").toArray(), QJsonArray{attachment.id});
        QCOMPARE(f.store->messages("r1")[0].attachments.size(), 1);
    }

    // A name without an extension, or with one that is not known, falls back to the general binary
    // type, so the start request always has a mime_type.
    void mimeTypeFromName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::newRow("pdf") << "report.pdf"
                             << "application/pdf";
        QTest::newRow("no extension") << "quarterly"
                                      << "application/octet-stream";
        QTest::newRow("unknown extension") << "data.zzqx"
                                           << "application/octet-stream";
    }
    void mimeTypeFromName() {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        Fixture f;
        const Room room = f.seedRoom("r1");
        // The content would say PNG; only the name counts.
        testkit::run(f.store->uploadFile(writeFile(f.folder, name, "\x89PNG\r\n\x1a\n"), room));
        QCOMPARE(f.api("POST", "/rooms/r1/uploads")[0].jsonBody().value("mime_type").toString(), mime);
        QCOMPARE(f.api("POST", "/rooms/r1/uploads")[0].jsonBody().value("filename").toString(), name);
    }

    void photoUploadUsesInstructedMethod() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        // The Space names the method in its reply to the start request. Asking for POST here shows
        // that the store follows that reply and has no fixed PUT.
        f.space.state().insert("upload_method", "POST");
        const Attachment attachment =
            testkit::run(f.store->uploadPhoto(QByteArray("x"), "Photo 1.jpeg", "image/jpeg", room));
        // Unlike a file, a photo comes as bytes with its name and type given by the caller. Both
        // are announced unchanged, and byte_size is the length of the data, here 1.
        QCOMPARE(f.api("POST", "/rooms/r1/uploads")[0].jsonBody(),
                 (QJsonObject{{"filename", "Photo 1.jpeg"}, {"mime_type", "image/jpeg"}, {"byte_size", 1}}));
        const QJsonObject received = upload(f, attachment.id).value("received").toObject();
        QCOMPARE(received.value("method").toString(), QString("POST"));
        QCOMPARE(received.value("bytes").toInteger(), 1);
    }

    // Covers an empty file, an empty photo and a file that does not exist. The first two have a
    // sentence of the store's own. The missing file fails as well, but not with an API error, so
    // apiMessage is empty for it.
    void emptyInputIsRefusedBeforeAnyRequest() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        const auto noFile = failureOf(f.store->uploadFile(writeFile(f.folder, "empty.txt", {}), room));
        QCOMPARE(apiMessage(noFile), PallixStore::emptyFileText);
        const auto noPhoto = failureOf(f.store->uploadPhoto({}, "p.png", "image/png", room));
        QCOMPARE(apiMessage(noPhoto), PallixStore::emptyPhotoText);
        const auto missing = failureOf(f.store->uploadFile(f.folder.filePath("gone.txt"), room));
        QVERIFY(missing);
        QVERIFY(apiMessage(missing).isEmpty());
        QVERIFY(f.api("POST", "/rooms/r1/uploads").isEmpty());
    }

    void failedTransferIsNotFinalized() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        // Only the transfer fails, the start request before it succeeds. The user sees the store's
        // own sentence and not the "Disk full." of the storage address, and the upload is not
        // reported as complete.
        f.space.script("PUT", "/upload-sink/*", Reply::error(500, "broken", "Disk full."));
        const auto failure = failureOf(f.store->uploadPhoto(QByteArray("abc"), "p.png", "image/png", room));
        QCOMPARE(apiMessage(failure), QString("The file could not be uploaded."));
        QVERIFY(f.api("POST", "/uploads/*/finalize").isEmpty());
    }

    // An account switch while the start request is out: no bytes go anywhere.
    void accountSwitchDuringStartSendsNoBytes() {
        Fixture f;
        const Room room = f.seedRoom("r1");
        // Scripted by hand so that the reply can be delayed. The url points back to the Space,
        // which means that a transfer started by mistake would be recorded there and found by the
        // last check.
        const QJsonObject session{
            {"attachment", QJsonObject{{"id", "att-x"},
                                       {"room_id", "r1"},
                                       {"filename", "p.png"},
                                       {"mime_type", "image/png"},
                                       {"byte_size", 3},
                                       {"status", "pending"},
                                       {"created_at", "2026-01-02T10:00:00Z"}}},
            {"upload", QJsonObject{{"method", "PUT"},
                                   {"url", f.space.baseUrl().toString() + "/upload-sink/att-x"},
                                   {"headers", QJsonObject{}},
                                   {"expires_at", "2026-01-02T11:00:00Z"}}}};
        f.space.scriptApi("POST", "/rooms/r1/uploads", Reply::json(session).after(150));
        std::exception_ptr failure;
        bool done = false;
        auto run = [](Fixture* f, Room room, std::exception_ptr* failure, bool* done) -> QCoro::Task<void> {
            try {
                co_await f->store->uploadPhoto(QByteArray("abc"), "p.png", "image/png", room);
            } catch (...) {
                *failure = std::current_exception();
            }
            *done = true;
        };
        detach(run(&f, room, &failure, &done));
        // At this point the start request has arrived and its reply is still held back, so the
        // reset falls between start and transfer. When the reply comes, the upload must notice the
        // switch and end as cancelled before it sends the three bytes.
        QVERIFY(testkit::waitUntil([&] { return !f.api("POST", "/rooms/r1/uploads").isEmpty(); }));
        f.store->reset();
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QVERIFY(isCancellation(failure));
        QVERIFY(f.space.requestsTo("PUT", "/upload-sink/*").isEmpty());
    }
};

// The uploads and delayed replies need an event loop but no GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestStoreSend)
#include "tst_storesend.moc"
