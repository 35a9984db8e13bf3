/*
 * Checks how PallixClient sends and fetches file bytes: uploads, attachment links and images,
 * downloads to disk and profile images. Two local servers take part: m_space is the client's own
 * Space, which knows its tokens and hands out attachment addresses, and m_other stands for a
 * separate origin that holds the bytes. Tests put attachments into the state of m_space, run a
 * client call, then read the request logs of the servers and the temporary folder. The rule behind
 * most checks is that the bearer token goes to the Space and to no other origin.
 */
#include "ClientFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace pallix;
using namespace clienttest;
using testspace::Reply;
using testspace::Request;
using testspace::TestSpace;

class TestTransfers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void uploadSendsOnlyTheInstructions();
    void uploadFailuresAndRefusedAddresses();
    void uploadFromAFileStreamsItsBytes();
    void downloadAddresses_data();
    void downloadAddresses();
    void attachmentImages();
    void fileDownloadsGoToPrivateFolders();
    void failedAndCancelledDownloadsLeaveNothing();
    void imagesCarryTheTokenOnlyToTheSpace();
    void imageUnauthorizedRefreshesOnceForTheSpaceOnly();

private:
    // Lists the download folders present in this test's temporary directory. An empty list after a
    // failure means the client removed its folder along with the file.
    QStringList downloadFolders() const {
        return QDir(m_tmp->path())
            .entryList({QStringLiteral("pallix-download-*")}, QDir::Dirs | QDir::Hidden);
    }
    // Registers the address the Space will hand out for an attachment. toObject() returns a copy,
    // so the changed object has to be inserted into the state again; other attachments are kept
    // and an entry with the same id is replaced. Without a preview address the "preview_url" key
    // is left out altogether.
    void setAttachment(const QString& id, const QString& url, const QString& preview = {}) {
        QJsonObject attachments = m_space->state().value("attachments").toObject();
        QJsonObject entry{{"url", url}};
        if (!preview.isEmpty()) {
            entry.insert("preview_url", preview);
        }
        attachments.insert(id, entry);
        m_space->state().insert("attachments", attachments);
    }

    std::unique_ptr<TestSpace> m_space;
    std::unique_ptr<TestSpace> m_other; // the origin of upload and download addresses
    std::unique_ptr<PallixClient> m_client;
    std::unique_ptr<QTemporaryDir> m_tmp;
    // The value of TMPDIR from before the test, put back by cleanup().
    QByteArray m_oldTmp;
};

// TMPDIR must point to the new directory before a download starts, because Qt takes its temporary
// path from that variable on Unix. The old value is saved first, as qputenv overwrites it. Both
// servers have to listen before their addresses are used.
void TestTransfers::init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
    m_space = std::make_unique<TestSpace>();
    m_other = std::make_unique<TestSpace>();
    QVERIFY(m_space->listen() != 0);
    QVERIFY(m_other->listen() != 0);
    seedAccount(*m_space);
    m_client = std::make_unique<PallixClient>(m_space->baseUrl(), QStringLiteral("access-0"),
                                              QStringLiteral("refresh-0"));
    // Default answers for the second origin. A test can add a more exact route or script a reply
    // to get something else.
    m_other->route("PUT", "/uploads/*", [](const Request&) { return Reply::empty(200); });
    m_other->route("POST", "/uploads/*", [](const Request&) { return Reply::empty(201); });
    m_other->route("GET", "/files/*", [](const Request& request) {
        // Segment 1 is the name after "files", so "/files/report" returns "bytes of report" and a
        // test can tell which file was served.
        return Reply::raw(200, "bytes of " + request.segments.value(1).toUtf8(), "application/octet-stream");
    });
}

// The client goes before the servers it talks to, and TMPDIR is restored before the directory it
// points to is deleted with m_tmp.
void TestTransfers::cleanup() {
    m_client.reset();
    m_space.reset();
    m_other.reset();
    qputenv("TMPDIR", m_oldTmp);
    m_tmp.reset();
}

void TestTransfers::uploadSendsOnlyTheInstructions() {
    // The members are the address, the method and the headers, in that order.
    const UploadTarget target{m_other->baseUrl().toString() + "/uploads/u1?sig=abc",
                              QString(),
                              {{"Content-Type", "image/png"}, {"x-upload-checksum", "c0ffee"}}};
    testkit::run(m_client->upload(QByteArray("PNG DATA"), target));
    const auto request = m_other->requests().value(0);
    QCOMPARE(request.method, QByteArray("PUT")); // an empty method means PUT
    QCOMPARE(request.body, QByteArray("PNG DATA"));
    // The query belongs to the address handed out and has to arrive unchanged.
    QCOMPARE(request.query.queryItemValue("sig"), QStringLiteral("abc"));
    QCOMPARE(request.header("Content-Type"), QByteArray("image/png"));
    QCOMPARE(request.header("x-upload-checksum"), QByteArray("c0ffee"));
    // The client holds "access-0" at this point, so an empty header shows that it held the token
    // back. It does not add an Accept header either; what it sends comes from the target.
    QVERIFY(request.header("Authorization").isEmpty());
    QVERIFY(request.header("Accept").isEmpty());
    // The upload goes straight to the target, with no call to the Space.
    QCOMPARE(m_space->requests().size(), 0);

    testkit::run(m_client->upload(QByteArray("x"), UploadTarget{m_other->baseUrl().toString() + "/uploads/u2",
                                                                QStringLiteral("POST"),
                                                                {{"Content-Type", "a/b"}}}));
    QCOMPARE(m_other->requests().value(1).method, QByteArray("POST"));
}

void TestTransfers::uploadFailuresAndRefusedAddresses() {
    // A route for this one path, next to the wildcard from init(). The status 403 is kept, but the
    // server's code and text give way to the client's own.
    m_other->route("PUT", "/uploads/denied",
                   [](const Request&) { return Reply::error(403, "expired", "This body is not read."); });
    const auto denied = expectThrow<PallixAPIError>(m_client->upload(
        QByteArray("x"), UploadTarget{m_other->baseUrl().toString() + "/uploads/denied", {}, {}}));
    QCOMPARE(denied.status, 403);
    QCOMPARE(denied.code, QStringLiteral("upload_failed"));
    QCOMPARE(denied.message, QStringLiteral("The file could not be uploaded."));

    // One address for each reason to refuse: relative, local file, data, plain http to a host that
    // is not local, and not parseable. Plain http to the test servers is accepted, as the other
    // uploads here show.
    for (const QString& url :
         {QStringLiteral("uploads/u1"), QStringLiteral("file:///tmp/pallix-upload-target"),
          QStringLiteral("data:text/plain,x"), QStringLiteral("http://cdn.example.net/u1"),
          QStringLiteral("ht tp://bad")}) {
        const auto refused =
            expectThrow<PallixAPIError>(m_client->upload(QByteArray("x"), UploadTarget{url, {}, {}}));
        QCOMPARE(refused.status, 0);
        QCOMPARE(refused.message, QStringLiteral("The Space returned an invalid upload URL."));
    }
    // Qt's network classes can write to file addresses on a PUT, so an upload that was let through
    // could have created this file.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/pallix-upload-target")));
    // The single request is the denied upload above; none of the refused addresses led to another.
    QCOMPARE(m_other->requests().size(), 1);
}

// Writes 48 blocks of 64 KiB, 3145728 bytes in all, and compares the size and the hash of what
// arrives. The size shows that nothing is missing, the hash that content and order are right.
void TestTransfers::uploadFromAFileStreamsItsBytes() {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray block(64 * 1024, Qt::Uninitialized);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int i = 0; i < 48; ++i) {
        // Neighbouring blocks get different letters, from A to Z and then from A again at i = 26,
        // so two of them swapped would change the hash. Filling also makes the uninitialized
        // buffer valid before it is written.
        block.fill(char('A' + i % 26));
        file.write(block);
        hash.addData(block);
    }
    // Closing flushes buffered bytes; otherwise the upload could read a shorter file than was
    // hashed.
    file.close();
    testkit::run(m_client->uploadFile(path, UploadTarget{m_other->baseUrl().toString() + "/uploads/big",
                                                         QString(),
                                                         {{"Content-Type", "image/jpeg"}}}));
    const auto request = m_other->requests().value(0);
    QCOMPARE(request.body.size(), 48 * 64 * 1024);
    QCOMPARE(QCryptographicHash::hash(request.body, QCryptographicHash::Sha256), hash.result());
    QVERIFY(request.header("Authorization").isEmpty());

    // A file that does not exist makes the upload fail with an exception, even though the target
    // address is a valid one.
    const auto missing = expectThrow<std::runtime_error>(m_client->uploadFile(
        dir.filePath("gone.jpg"), UploadTarget{m_other->baseUrl().toString() + "/uploads/x", {}, {}}));
    Q_UNUSED(missing);
}

// Qt Test calls this before init(), when no server exists yet. The rows therefore use BASE and
// OTHER, which the test replaces with the real addresses.
void TestTransfers::downloadAddresses_data() {
    QTest::addColumn<QString>("handedOut");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("expected"); // empty: refused
    // A relative address is resolved against the Space's own address, and its query is kept.
    QTest::newRow("relative path") << "/files/a.png?sig=1" << false << "BASE/files/a.png?sig=1";
    QTest::newRow("other local http origin") << "OTHER/files/a.png" << false << "OTHER/files/a.png";
    QTest::newRow("preview variant") << "OTHER/files/full.png" << true << "OTHER/files/small.png";
    QTest::newRow("ftp") << "ftp://127.0.0.1/files/a.png" << false << "";
    QTest::newRow("file") << "file:///etc/passwd" << false << "";
    QTest::newRow("public http") << "http://cdn.example.net/a.png" << false << "";
}

void TestTransfers::downloadAddresses() {
    QFETCH(QString, handedOut);
    QFETCH(bool, preview);
    QFETCH(QString, expected);
    const QString base = m_space->baseUrl().toString();
    const QString other = m_other->baseUrl().toString();
    handedOut.replace("BASE", base).replace("OTHER", other);
    expected.replace("BASE", base).replace("OTHER", other);
    // The preview address is the same one with "full" changed to "small", so only the preview row
    // has two different addresses. replace() changes its string in place, hence the copy of
    // handedOut.
    setAttachment(QStringLiteral("att/1"), handedOut, QString(handedOut).replace("full", "small"));
    if (expected.isEmpty()) {
        const auto error =
            expectThrow<PallixAPIError>(m_client->downloadLink(QStringLiteral("att/1"), preview));
        QCOMPARE(error.status, 0);
        QCOMPARE(error.message, QStringLiteral("The Space returned an invalid file URL."));
    } else {
        QCOMPARE(testkit::run(m_client->downloadLink(QStringLiteral("att/1"), preview)).toString(), expected);
    }
    // These checks hold for refused rows too, because the client can judge an address only after
    // the Space has returned it.
    const auto request = m_space->requests().value(0);
    // The slash in "att/1" must stay encoded, or the id would become two path segments.
    QCOMPARE(request.rawPath, QByteArray("/api/client/v1/attachments/att%2F1/download"));
    QCOMPARE(request.bearerToken(), QStringLiteral("access-0"));
    QCOMPARE(request.query.queryItemValue("disposition"), QStringLiteral("inline"));
    QCOMPARE(request.query.queryItemValue("variant"), preview ? QStringLiteral("preview") : QString());
    // queryItemValue() returns an empty string both for a missing key and for an empty value. The
    // count tells them apart: without a preview, "variant" must not be sent at all.
    QCOMPARE(request.query.queryItems().size(), preview ? 2 : 1);
}

void TestTransfers::attachmentImages() {
    setAttachment(QStringLiteral("a1"), m_other->baseUrl().toString() + "/files/pic");
    // Takes two requests: the Space gives the address, then the second origin gives the bytes
    // without seeing the token.
    QCOMPARE(testkit::run(m_client->attachmentImageData(QStringLiteral("a1"), false)),
             QByteArray("bytes of pic"));
    QVERIFY(m_other->requests().value(0).header("Authorization").isEmpty());

    m_other->script("GET", "/files/*", Reply::error(500, "boom", "Not read."));
    const auto error =
        expectThrow<PallixAPIError>(m_client->attachmentImageData(QStringLiteral("a1"), false));
    QCOMPARE(error.status, 500);
    QCOMPARE(error.code, QStringLiteral("attachment_unavailable"));
    QCOMPARE(error.message, QStringLiteral("The image could not be loaded."));

    const auto unknown =
        expectThrow<PallixAPIError>(m_client->attachmentImageData(QStringLiteral("nope"), true));
    QCOMPARE(unknown.status, 404); // the Space's own answer to the address request
}

// Downloads the same attachment twice and expects two separate folders, so that one download
// cannot overwrite another.
void TestTransfers::fileDownloadsGoToPrivateFolders() {
    setAttachment(QStringLiteral("a1"), m_other->baseUrl().toString() + "/files/report");
    Attachment attachment;
    attachment.id = QStringLiteral("a1");
    // Only the last part of the name may be used: this one must be saved as "report.pdf" inside
    // the download folder, without climbing out of it.
    attachment.filename = QStringLiteral("../../secret/report.pdf");
    const QString first = testkit::run(m_client->downloadFile(attachment));
    const QString second = testkit::run(m_client->downloadFile(attachment));
    QVERIFY(first != second);
    for (const QString& path : {first, second}) {
        const QFileInfo info(path);
        QCOMPARE(info.fileName(), QStringLiteral("report.pdf"));
        QCOMPARE(info.dir().dirName().left(16), QStringLiteral("pallix-download-"));
        // The prefix is 16 characters long. Comparing the rest with its upper-case form shows that
        // the suffix has no lower-case letters.
        QCOMPARE(info.dir().dirName().mid(16), info.dir().dirName().mid(16).toUpper());
        // Both sides are made canonical, since the temporary path may lead through a symbolic link
        // and would then differ as text.
        QCOMPARE(QFileInfo(info.path()).canonicalPath(), QFileInfo(m_tmp->path()).canonicalFilePath());
        // Masks out three permission bits and expects none of them: the group cannot list the
        // folder, and others can neither list nor enter it.
        QCOMPARE(QFileInfo(info.path()).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("bytes of report"));
        QCOMPARE(QDir(info.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no partial file left
    }
    QVERIFY(m_other->requests().value(0).header("Authorization").isEmpty());

    // This name has no usable file part, so the client falls back to "Download".
    attachment.filename = QStringLiteral("..");
    QCOMPARE(QFileInfo(testkit::run(m_client->downloadFile(attachment))).fileName(),
             QStringLiteral("Download"));
}

void TestTransfers::failedAndCancelledDownloadsLeaveNothing() {
    setAttachment(QStringLiteral("a1"), m_other->baseUrl().toString() + "/files/report");
    m_other->script("GET", "/files/*", Reply::error(404, "gone", "Not read."));
    const auto error = expectThrow<PallixAPIError>(
        m_client->downloadFile(QStringLiteral("a1"), QStringLiteral("report.pdf")));
    QCOMPARE(error.status, 404);
    QCOMPARE(error.code, QStringLiteral("attachment_unavailable"));
    QCOMPARE(error.message, QStringLiteral("The file could not be downloaded."));
    QVERIFY(downloadFolders().isEmpty());

    // Credentials change while the bytes are on their way: a cancellation, and nothing on disk.
    m_other->script("GET", "/files/*",
                    Reply::raw(200, QByteArray(1024, 'x'), "application/octet-stream").after(300));
    auto download = m_client->downloadFile(QStringLiteral("a1"), QStringLiteral("report.pdf"));
    // The count is 2 because the failed download above made the first request.
    QVERIFY(testkit::waitUntil([&] { return m_other->requests().size() == 2; }));
    // The folder already exists while the bytes are held back. This makes the empty list below a
    // proof of removal, not of a folder that was never created.
    QCOMPARE(downloadFolders().size(), 1);
    m_client->invalidateRefresh();
    expectThrow<CancellationError>(std::move(download));
    QVERIFY(downloadFolders().isEmpty());

    // The caller's own cancellation ends it the same way.
    m_other->script("GET", "/files/*",
                    Reply::raw(200, QByteArray(1024, 'x'), "application/octet-stream").after(300));
    // This token belongs to this one call, so cancelling it leaves the client's credentials out of
    // the matter.
    CancelSource caller;
    auto stopped = m_client->downloadFile(QStringLiteral("a1"), QStringLiteral("report.pdf"), caller.token());
    QVERIFY(testkit::waitUntil([&] { return m_other->requests().size() == 3; }));
    caller.cancel();
    // Any exception is caught and kept, so isCancellation() can judge it without the test naming a
    // type.
    std::exception_ptr failure;
    try {
        testkit::run(std::move(stopped));
    } catch (...) {
        failure = std::current_exception();
    }
    QVERIFY(isCancellation(failure));
    QVERIFY(downloadFolders().isEmpty());
}

// Both servers offer the same path, so the origin alone decides whether the token is sent.
void TestTransfers::imagesCarryTheTokenOnlyToTheSpace() {
    m_space->route("GET", "/avatars/*",
                   [](const Request&) { return Reply::raw(200, "space image", "image/png"); });
    m_other->route("GET", "/avatars/*",
                   [](const Request&) { return Reply::raw(200, "other image", "image/png"); });
    QCOMPARE(testkit::run(m_client->imageData(QUrl(m_space->baseUrl().toString() + "/avatars/1"))),
             QByteArray("space image"));
    QCOMPARE(m_space->requests().value(0).bearerToken(), QStringLiteral("access-0"));
    QCOMPARE(m_space->requests().value(0).header("Accept"), QByteArray("image/*"));
    QCOMPARE(testkit::run(m_client->imageData(QUrl(m_other->baseUrl().toString() + "/avatars/1"))),
             QByteArray("other image"));
    QVERIFY(m_other->requests().value(0).header("Authorization").isEmpty());

    for (const char* url :
         {"file:///etc/hostname", "data:image/png;base64,AAAA", "http://cdn.example.net/a.png"}) {
        const auto refused = expectThrow<PallixAPIError>(m_client->imageData(QUrl(url)));
        QCOMPARE(refused.code, QStringLiteral("avatar_unavailable"));
    }
}

void TestTransfers::imageUnauthorizedRefreshesOnceForTheSpaceOnly() {
    // Looks the token up at the time of each request, so the same address answers 401 to an
    // unknown token and 200 once the client has a fresh one.
    auto guarded = [this](const Request& request) {
        return testspace::accountForBearer(*m_space, request.bearerToken()).isEmpty()
                   ? Reply::error(401, "unauthorized", "Expired.")
                   : Reply::raw(200, "fresh", "image/png");
    };
    m_space->route("GET", "/avatars/*", guarded);
    m_other->route("GET", "/avatars/*",
                   [](const Request&) { return Reply::error(401, "unauthorized", "No."); });

    // Another origin's 401 is its own answer: no refresh, no retry.
    const auto other =
        expectThrow<PallixAPIError>(m_client->imageData(QUrl(m_other->baseUrl().toString() + "/avatars/1")));
    QCOMPARE(other.status, 401);
    QCOMPARE(other.code, QStringLiteral("avatar_unavailable"));
    // Exactly one request shows there was no retry, and an empty log at the Space shows there was
    // no refresh.
    QCOMPARE(m_other->requests().size(), 1);
    QCOMPARE(m_space->requests().size(), 0);

    // The Space refuses the token we hold: one refresh, one retry with the new token.
    PallixClient stale(m_space->baseUrl(), QStringLiteral("stale"), QStringLiteral("refresh-0"));
    QCOMPARE(testkit::run(stale.imageData(QUrl(m_space->baseUrl().toString() + "/avatars/1"))),
             QByteArray("fresh"));
    const auto refreshes = m_space->requestsTo("POST", "/api/client/v1/auth/refresh");
    QCOMPARE(refreshes.size(), 1);
    // The last request is the retry, and it must carry the token the refresh brought.
    QCOMPARE(m_space->requests().last().bearerToken(), QStringLiteral("access-1"));

    // A second 401 ends it.
    m_space->script("GET", "/avatars/*", Reply::error(401, "unauthorized", "Expired."), 2);
    const auto twice =
        expectThrow<PallixAPIError>(stale.imageData(QUrl(m_space->baseUrl().toString() + "/avatars/1")));
    QCOMPARE(twice.status, 401);
    QCOMPARE(twice.message, QStringLiteral("The profile image could not be loaded."));
    // This is the total for the test: one refresh from the successful call before and one from
    // this call, which did not start another after the second 401.
    QCOMPARE(m_space->requestsTo("POST", "/api/client/v1/auth/refresh").size(), 2);
}

QTEST_GUILESS_MAIN(TestTransfers)
#include "tst_transfers.moc"
