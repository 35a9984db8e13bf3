// Attachment chips: picks, drops, uploads against the test Space, failures, removal and the send gate.
#include "ComposerFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <qcoro/qcorotimer.h>

using namespace pallix;
using namespace composertest;
using testspace::Reply;

namespace {

// The QFile closes on return, so the content is on disk before the caller uses the URL. Writing a
// name again replaces the old content. The folder deletes its files when it goes out of scope, so
// it has to outlive the uploads.
QUrl writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& content) {
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return QUrl::fromLocalFile(file.fileName());
}

// The 150 ms pause leaves time to remove a chip while its bytes are still loading. The bytes are
// taken by value so that the suspended coroutine owns them.
QCoro::Task<QByteArray> slowBytes(QByteArray bytes) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(150));
    co_return bytes;
}

// Returns null once the chip is gone. The pointer leads into the composer's list, so look the chip
// up again after each wait or change instead of keeping it.
const PendingComposerAttachment* chip(const ComposerController& composer, const QString& id) {
    for (const PendingComposerAttachment& c : composer.attachments()->pendingAttachments()) {
        // Comparing as QUuid makes the text form irrelevant: an ID with or without braces finds
        // the same chip.
        if (c.id == QUuid(id)) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

// Each slot builds its own fixture, so chips, scripted replies and recorded requests do not carry
// over from one test to the next.
class TestComposerAttachments : public QObject {
    Q_OBJECT

private slots:
    void fileChipUploadsAndGoesOutWithTheMessage() {
        ComposerFixture f;
        f.seedRoom("r1");
        QTemporaryDir folder;
        auto composer = f.composer("r1");
        // The tester watches the chip model through each insertion, update and removal in this
        // slot and reports inconsistent model signals as test failures.
        QAbstractItemModelTester tester(composer->attachments()->pendingAttachmentsModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy uploaded(composer->attachments(), &ComposerAttachments::uploadFinished);
        type(*composer, "see attached");
        const QString id = composer->attachments()->addFile(writeFile(folder, "notes.txt", "twelve bytes"));
        // Same name and same content still make a second chip with its own ID; files are not
        // merged.
        const QString twin = composer->attachments()->addFile(writeFile(folder, "notes.txt", "twelve bytes"));
        QVERIFY(id != twin);
        QCOMPARE(composer->attachments()->pendingAttachments().size(), 2);
        QCOMPARE(chip(*composer, id)->filename, QStringLiteral("notes.txt"));
        QCOMPARE(chip(*composer, id)->byteSize, 12);
        QVERIFY(chip(*composer, id)->isUploading);
        // While a chip uploads, nothing is sent, Return included.
        QVERIFY(composer->attachments()->hasUploadInProgress());
        QVERIFY(!composer->canSend());
        // True means the key was handled, so the editor must not insert a line break. That nothing
        // was sent shows further down, where the message requests are still empty after both
        // uploads.
        QVERIFY(composer->completion()->handleReturnKey(Qt::NoModifier));

        QVERIFY(testkit::waitUntil([&] { return uploaded.count() == 2; }));
        QVERIFY(chip(*composer, id)->isUploaded());
        QVERIFY(composer->canSend());
        QCOMPARE(f.api("POST", "/rooms/r1/uploads").size(), 2);
        QVERIFY(f.api("POST", "/rooms/r1/messages").isEmpty());

        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);
        composer->send();
        // The chips leave the composer as soon as send() is called, before the Space has answered.
        QVERIFY(composer->attachments()->pendingAttachments().isEmpty());
        QVERIFY(waitForSend(*composer, finished));
        const QJsonObject body = f.api("POST", "/rooms/r1/messages").first().jsonBody();
        QCOMPARE(body.value("attachment_ids").toArray().size(), 2);
        QCOMPARE(body.value("text").toString(), QStringLiteral("see attached"));
    }

    // One chip fails on an empty file, the other on a refusal by the Space. Both end with an
    // uploadFinished signal, so the wait below counts failures too.
    void failedChipsBlockUntilRemoved() {
        ComposerFixture f;
        f.seedRoom("r1");
        QTemporaryDir folder;
        auto composer = f.composer("r1");
        QSignalSpy uploaded(composer->attachments(), &ComposerAttachments::uploadFinished);
        type(*composer, "text");
        const QString empty = composer->attachments()->addFile(writeFile(folder, "empty.txt", ""));
        f.space.scriptApi("POST", "/rooms/r1/uploads",
                          Reply::error(413, "too_large", "That file is too large."));
        const QString refused = composer->attachments()->addFile(writeFile(folder, "big.bin", "data"));
        QVERIFY(testkit::waitUntil([&] { return uploaded.count() == 2; }));

        // The two texts differ in origin: the first is not the scripted reply, while the second is
        // the message from the 413 reply, passed on unchanged.
        QCOMPARE(chip(*composer, empty)->error, std::optional<QString>("Choose a file that is not empty."));
        QCOMPARE(chip(*composer, refused)->error, std::optional<QString>("That file is too large."));
        QVERIFY(!chip(*composer, refused)->isUploading);
        QVERIFY(!composer->canSend());
        composer->attachments()->removeAttachment(empty);
        // One failed chip is enough to block sending. After the second removal the typed text can
        // go out alone.
        QVERIFY(!composer->canSend());
        composer->attachments()->removeAttachment(refused);
        QVERIFY(composer->canSend());
    }

    void removedChipsStayGone() {
        ComposerFixture f;
        f.seedRoom("r1");
        QTemporaryDir folder;
        auto composer = f.composer("r1");
        QSignalSpy uploaded(composer->attachments(), &ComposerAttachments::uploadFinished);
        // A file chip removed while its upload runs: the upload ends at the Space, the chip stays gone.
        f.space.scriptApi("POST", "/rooms/r1/uploads",
                          Reply::error(500, "server_error", "Broken.").after(100));
        const QString file = composer->attachments()->addFile(writeFile(folder, "a.txt", "abc"));
        composer->attachments()->removeAttachment(file);
        // A photo chip removed while its bytes load: nothing is uploaded for it.
        const QString photo =
            composer->attachments()->addPhotoData([] { return slowBytes(testkit::pngBytes()); });
        // 36 characters are a UUID without braces: 32 hex digits and 4 hyphens.
        QVERIFY(photo.size() == 36);
        composer->attachments()->removeAttachment(photo);
        // uploadFinished arrives for removed chips as well, which lets the test wait until both
        // are really over before it checks that nothing came back.
        QVERIFY(testkit::waitUntil([&] { return uploaded.count() == 2; }));
        QVERIFY(composer->attachments()->pendingAttachments().isEmpty());
        // The 500 reply belongs to a chip that was already removed, so it must not show up as an
        // error in the composer.
        QVERIFY(!composer->hasSendError());
        QCOMPARE(f.api("POST", "/rooms/r1/uploads").size(), 1);
    }

    void photosAreCheckedNamedAndUploadedUnchanged() {
        ComposerFixture f;
        f.seedRoom("r1");
        QTemporaryDir folder;
        auto composer = f.composer("r1");
        QSignalSpy uploaded(composer->attachments(), &ComposerAttachments::uploadFinished);
        const QByteArray png = testkit::pngBytes();
        QList<QUrl> picked;
        for (int i = 0; i < 12; ++i) {
            picked << writeFile(folder, QStringLiteral("p%1.png").arg(i), png);
        }
        // Index 1 gets a file that has an image extension but no image content. It lies within the
        // first ten, so it is taken and has to fail on its bytes.
        picked[1] = writeFile(folder, "notes.png", "not an image at all");
        composer->attachments()->addPickedPhotos(picked);
        QCOMPARE(composer->attachments()->pendingAttachments().size(), 10); // one pick takes at most ten
        // A photo whose bytes are already read may have its extension by now.
        const QRegularExpression name(QStringLiteral("^Photo-[0-9A-F]{8}(\\.png)?$"));
        for (const PendingComposerAttachment& c : composer->attachments()->pendingAttachments()) {
            QVERIFY2(name.match(c.filename).hasMatch(), qPrintable(c.filename));
            // A size of 0 means that the bytes are not read yet. Once a size is set the extension
            // must be there too, so the two may not be updated apart.
            QVERIFY(c.byteSize == 0 || c.filename.endsWith(QLatin1String(".png")));
        }
        // The ID is copied before the wait, because the entries change while the uploads run.
        const QUuid bad = composer->attachments()->pendingAttachments()[1].id;
        // Ten signals cover nine uploads and the one photo that could not be read.
        QVERIFY(testkit::waitUntil([&] { return uploaded.count() == 10; }));

        const PendingComposerAttachment& first = composer->attachments()->pendingAttachments()[0];
        QVERIFY(first.isUploaded());
        QVERIFY(first.filename.endsWith(QLatin1String(".png")));
        QCOMPARE(first.byteSize, png.size());
        const auto failed = chip(*composer, bad.toString(QUuid::WithoutBraces));
        QCOMPARE(failed->error, std::optional<QString>("The selected photo could not be read."));
        // The failed photo keeps its bare name, since no image type was found to take an extension
        // from.
        QVERIFY(failed->filename.indexOf(u'.') < 0);

        const auto announces = f.api("POST", "/rooms/r1/uploads");
        // Ten chips minus the unreadable one: its failure is found before any upload is announced.
        QCOMPARE(announces.size(), 9);
        QCOMPARE(announces[0].jsonBody().value("mime_type").toString(), QStringLiteral("image/png"));
        QCOMPARE(announces[0].jsonBody().value("byte_size").toInteger(), png.size());
        const QJsonObject uploads = f.space.state().value("uploads").toObject();
        const QJsonObject received =
            uploads.value(first.attachment->id).toObject().value("received").toObject();
        // Comparing the hash of what the Space received with that of the original shows that the
        // photo was not re-encoded on the way.
        QCOMPARE(received.value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex()));
    }

    void dropsTakeLocalFilesOnly() {
        ComposerFixture f;
        f.seedRoom("r1");
        QTemporaryDir folder;
        auto composer = f.composer("r1");
        // With no local file in the drop, handleDrop returns false and adds nothing.
        QVERIFY(!composer->attachments()->handleDrop({QUrl("https://example.org/a.png")}));
        QVERIFY(composer->attachments()->pendingAttachments().isEmpty());
        // One local file is enough to accept a mixed drop. The web address in the middle is
        // skipped, so three URLs give two chips.
        QVERIFY(composer->attachments()->handleDrop({writeFile(folder, "a.txt", "a"),
                                                     QUrl("https://example.org/b"),
                                                     writeFile(folder, "b.txt", "b")}));
        QCOMPARE(composer->attachments()->pendingAttachments().size(), 2);
        // An import error appears in the composer's send error text and leaves the chips already
        // there untouched.
        composer->attachments()->handleFileImportError(QStringLiteral("The folder could not be read."));
        QCOMPARE(composer->sendErrorText(), QStringLiteral("The folder could not be read."));
        QCOMPARE(composer->attachments()->pendingAttachments().size(), 2);
    }

    // send() takes the first chip away, a second one is added while the request runs, and the
    // failure then restores the first. Restored chips go before newer ones, so the order stays as
    // the user made it.
    void failedSendPutsItsChipsBackInFront() {
        ComposerFixture f;
        f.seedRoom("r1");
        QTemporaryDir folder;
        auto composer = f.composer("r1");
        QSignalSpy uploaded(composer->attachments(), &ComposerAttachments::uploadFinished);
        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);
        const QString sent = composer->attachments()->addFile(writeFile(folder, "sent.txt", "one"));
        QVERIFY(testkit::waitUntil([&] { return uploaded.count() == 1; }));
        // Only spaces and an uploaded chip: the message goes out with the attachment.
        type(*composer, "   ");
        // Spaces alone do not count as text, yet canSend() holds because an uploaded chip is
        // enough.
        QVERIFY(!composer->hasText());
        QVERIFY(composer->canSend());
        // The reply is held back for 150 ms so that the later file is added while the send is
        // still under way.
        f.space.scriptApi("POST", "/rooms/r1/messages",
                          Reply::error(500, "server_error", "Broken.").after(150));
        composer->send();
        const QString later = composer->attachments()->addFile(writeFile(folder, "later.txt", "two"));
        QVERIFY(waitForSend(*composer, finished));
        QCOMPARE(composer->attachments()->pendingAttachments().size(), 2);
        QCOMPARE(composer->attachments()->pendingAttachments()[0].id, QUuid(sent));
        QCOMPARE(composer->attachments()->pendingAttachments()[1].id, QUuid(later));
        // The three spaces are not sent: the text in the request reads as empty.
        QCOMPARE(f.api("POST", "/rooms/r1/messages").first().jsonBody().value("text").toString(), QString());
    }
};

QTEST_MAIN(TestComposerAttachments)
#include "tst_composerattachments.moc"
