/*
 * Checks how the profile editor loads a user, limits and validates edits, prepares photos and
 * saves. A typical test attaches an editor to the Fixture's account store, edits fields or picks a
 * photo, runs the save to its end, and compares the request log, the stored user and the editor's
 * messages. A save sends the texts first and handles the photo second, so several tests look at
 * what holds between those two steps. There is no window: the wish to close the sheet is seen as
 * the dismissRequested signal.
 */
#include "settings/ProfileEditor.h"

#include "ProfileFixture.h"
#include "TestKit.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace profiletest;
using testspace::Reply;

namespace {

// The method and the path of every request, in the order the Space saw them.
QStringList sent(const Fixture& f) {
    QStringList out;
    for (const testspace::Request& request : f.space.requests()) {
        // An entry reads like "PATCH /auth/me", with the API prefix taken out. A path that does
        // not contain the prefix is left as it is.
        out << QString::fromLatin1(request.method) + u' ' +
                   request.path().remove(QString::fromLatin1(testspace::TestSpace::apiPrefix));
    }
    return out;
}

// Sets just the id and the two names, "u2" giving the user name "u2-name". The remaining fields
// stay at their defaults, so a test can see that loading this user empties what the editor held
// before.
User otherUser(const QString& id, const QString& name) {
    User user;
    user.id = id;
    user.username = id + "-name";
    user.display_name = name;
    return user;
}

// A PNG whose pixels are noise: large as picked, small once it is a JPEG of the same size.
QByteArray noisePng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run, so the encoded sizes the tests rely on
    // do not vary by chance.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // In Format_RGB32 the top byte of a pixel is not a colour and is expected to be ff;
            // the or sets it, and the random bits below it fill red, green and blue.
            line[x] = 0xff000000 | random.generate();
        }
    }
    return encoded(image, "png");
}

// prepareAvatar() takes a function that delivers the bytes, which also lets a test make the
// reading fail by throwing. The lambda keeps its own copy, so it does not depend on the caller's
// array.
std::function<QByteArray()> bytesOf(QByteArray bytes) {
    return [bytes] { return bytes; };
}

} // namespace

class TestEditor : public QObject {
    Q_OBJECT
private slots:
    void loadsOnAChangeOfUserOnly();
    void validation_data();
    void validation();
    void saveSendsTheTrimmedTexts();
    void saveUploadsTheNewPhotoAfterTheTexts();
    void removeDeletesOnlyASavedPhoto();
    void aFailedPhotoStepKeepsTheSheetOpen();
    void aFailureWithoutMessageGetsTheFallback();
    void preparingPhotos();
    void theSizeLimitAppliesToThePreparedPhoto();
    void graphemes_data();
    void graphemes();
    void editsAreCappedLoadsAreNot();
    void photoCardFollowsTheState();
};

void TestEditor::loadsOnAChangeOfUserOnly() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    QCOMPARE(editor.loadedUserID(), std::optional<QString>("u1"));
    QCOMPARE(editor.displayName(), QString("Ann Lee"));
    QCOMPARE(editor.bio(), QString("Builds things."));
    QCOMPARE(editor.linkedinURL(), QString("https://www.linkedin.com/in/ann"));
    QCOMPARE(editor.phone(), QString("+1 555 0100"));

    // A new record of the same user leaves the edits alone.
    editor.editDisplayName("Ann L.");
    // Preparing a photo is asynchronous. Running it to the end first means that the photo is
    // really pending when the user record changes.
    testkit::run(editor.prepareAvatar(bytesOf(png(20, 20))));
    QVERIFY(editor.hasPendingAvatar());
    // The record has a new bio but the same id. The editor decides by id whether to load, so
    // neither the typed name nor the old bio is replaced.
    User same = *f.accounts->user();
    same.bio = QString("Changed elsewhere");
    f.accounts->setUser(same);
    QCOMPARE(editor.displayName(), QString("Ann L."));
    QCOMPARE(editor.bio(), QString("Builds things."));
    QVERIFY(editor.hasPendingAvatar());

    // Another user: every field from the new record, the photo choice and the messages cleared.
    editor.removePhoto();
    testkit::run(editor.saveProfile()); // fine as it is, but leaves no message either way
    // A blank name is used to put an error on the editor, so that the change of user below has a
    // message to clear.
    editor.editDisplayName(" ");
    testkit::run(editor.saveProfile());
    QVERIFY(!editor.displayNameErrorText().isEmpty());
    f.accounts->setUser(otherUser("u2", "Bo Berg"));
    QCOMPARE(editor.loadedUserID(), std::optional<QString>("u2"));
    QCOMPARE(editor.displayName(), QString("Bo Berg"));
    QCOMPARE(editor.bio(), QString());
    QCOMPARE(editor.linkedinURL(), QString());
    QCOMPARE(editor.phone(), QString());
    QVERIFY(!editor.hasPendingAvatar());
    QVERIFY(!editor.removeAvatar());
    QVERIFY(editor.displayNameErrorText().isEmpty());

    // Nobody signed in: the fields keep what they hold.
    editor.editBio("draft");
    f.accounts->setUser(std::nullopt);
    QCOMPARE(editor.bio(), QString("draft"));
    QCOMPARE(editor.loadedUserID(), std::optional<QString>("u2"));
}

void TestEditor::validation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("nameError");
    QTest::addColumn<QString>("linkError");
    const QString noName = ProfileEditor::emptyNameText;
    const QString badLink = ProfileEditor::badLinkText;
    // The name is checked first and a blank one ends the check. The link is bad as well, yet its
    // error stays empty.
    QTest::newRow("blank name and bad link: only the name") << " \n "
                                                            << "not a link" << noName << "";
    QTest::newRow("bare host") << "Ann"
                               << "www.linkedin.com/in/ann"
                               << "" << badLink;
    QTest::newRow("other scheme") << "Ann"
                                  << "ftp://files.example/in/ann"
                                  << "" << badLink;
    QTest::newRow("javascript") << "Ann"
                                << "javascript:alert(1)"
                                << "" << badLink;
    QTest::newRow("https without host") << "Ann"
                                        << "https://"
                                        << "" << badLink;
    QTest::newRow("capital scheme") << "Ann"
                                    << "HTTPS://www.linkedin.com/in/ann"
                                    << ""
                                    << "";
    QTest::newRow("port, query, fragment") << "Ann"
                                           << "  http://example.test:8080/a?b=c#d \n"
                                           << ""
                                           << "";
    QTest::newRow("empty link") << "Ann"
                                << ""
                                << ""
                                << "";
}

void TestEditor::validation() {
    QFETCH(QString, name);
    QFETCH(QString, link);
    QFETCH(QString, nameError);
    QFETCH(QString, linkError);
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    editor.setDisplayName(name);
    editor.setLinkedinURL(link);
    // The spy has to exist before the save runs, as it records only signals emitted after its
    // creation.
    QSignalSpy dismissed(&editor, &ProfileEditor::dismissRequested);
    testkit::run(editor.saveProfile());
    QCOMPARE(editor.displayNameErrorText(), nameError);
    QCOMPARE(editor.linkedinErrorText(), linkError);
    QVERIFY(!editor.saving());
    if (nameError.isEmpty() && linkError.isEmpty()) {
        QCOMPARE(f.api("PATCH", "/auth/me").size(), 1);
        QCOMPARE(dismissed.size(), 1);
    } else {
        QVERIFY(f.space.requests().isEmpty()); // a stopped save sends nothing
        QCOMPARE(dismissed.size(), 0);
    }
}

void TestEditor::saveSendsTheTrimmedTexts() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    // Name and phone should arrive without the blanks around them. Bio and link consist of blanks
    // only and should arrive as null, not as empty strings.
    editor.editDisplayName("  Ann Marie \n");
    editor.editBio("  \n ");
    editor.editLinkedinURL("   ");
    editor.editPhone("\t+47 000 00 000 \n");
    QVERIFY(editor.canSave());
    QSignalSpy dismissed(&editor, &ProfileEditor::dismissRequested);
    bool savingSeen = false;
    // When run() returns, saving() is already false again. Looking at it on every change signal is
    // how the test learns that it was true in between.
    connect(&editor, &ProfileEditor::changed, &editor, [&] { savingSeen = savingSeen || editor.saving(); });
    testkit::run(editor.saveProfile());

    QCOMPARE(sent(f), QStringList{"PATCH /auth/me"});
    const QJsonObject body = f.api("PATCH", "/auth/me").value(0).jsonBody();
    // Comparing the text shows that bio and linkedin_url are present as null and not left out. The
    // order is stable because QJsonObject keeps its keys sorted.
    QCOMPARE(QJsonDocument(body).toJson(QJsonDocument::Compact),
             QByteArray(
                 R"({"bio":null,"display_name":"Ann Marie","linkedin_url":null,"phone":"+47 000 00 000"})"));
    QVERIFY(savingSeen);
    QCOMPARE(dismissed.size(), 1);
    QVERIFY(!editor.saving());
    QVERIFY(editor.generalErrorText().isEmpty());
    // The account store took the Space's reply.
    QCOMPARE(f.accounts->user()->display_name, QString("Ann Marie"));
    // The null in the reply turns into an unset optional here, not into an empty string.
    QCOMPARE(f.accounts->user()->bio, std::nullopt);
    QCOMPARE(f.spaceUser().value("phone").toString(), QString("+47 000 00 000"));
}

void TestEditor::saveUploadsTheNewPhotoAfterTheTexts() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    testkit::run(editor.prepareAvatar(bytesOf(png(2000, 1000))));
    const QByteArray prepared = editor.pendingAvatarBytes();
    // These three bytes begin a JPEG. The picture came in as a PNG, so it was converted when it
    // was chosen, before any save.
    QVERIFY(prepared.startsWith("\xff\xd8\xff"));
    QSignalSpy dismissed(&editor, &ProfileEditor::dismissRequested);
    testkit::run(editor.saveProfile());

    const QStringList requests = sent(f);
    // The texts take one request and the photo three: one opens the upload, one carries the bytes
    // and one finalizes it. Their order matters, since each later step builds on the one before.
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(0), QString("PATCH /auth/me"));
    QCOMPARE(requests.at(1), QString("POST /auth/me/avatar/uploads"));
    QVERIFY(requests.at(2).startsWith("PUT /uploads/avatar/"));
    QVERIFY(requests.at(3).startsWith("POST /auth/me/avatar/uploads/") &&
            requests.at(3).endsWith("/finalize"));
    // The bytes prepared when the photo was chosen, unchanged.
    QCOMPARE(f.space.requests().at(2).body, prepared);
    // The size announced when the upload was opened has to match the body that is then sent.
    QCOMPARE(f.space.requests().at(1).jsonBody().value("byte_size").toInteger(), prepared.size());
    QCOMPARE(dismissed.size(), 1);
    QVERIFY(f.accounts->user()->avatar_url->contains("/avatars/"));
}

void TestEditor::removeDeletesOnlyASavedPhoto() {
    Fixture f;
    {
        // Each save gets its own editor, so the second one starts from the stored user, whose
        // avatar_url is unset by then, and not from state left in the first editor.
        ProfileEditor editor;
        editor.setAccounts(f.accounts.get());
        editor.removePhoto();
        testkit::run(editor.saveProfile());
        QCOMPARE(sent(f), (QStringList{"PATCH /auth/me", "DELETE /auth/me/avatar"}));
        QVERIFY(!f.accounts->user()->avatar_url);
    }
    // Empties the log so that the second comparison sees only the second save.
    f.space.clearRequests();
    {
        // No saved photo any more: only the texts go.
        ProfileEditor editor;
        editor.setAccounts(f.accounts.get());
        editor.removePhoto();
        QSignalSpy dismissed(&editor, &ProfileEditor::dismissRequested);
        testkit::run(editor.saveProfile());
        QCOMPARE(sent(f), QStringList{"PATCH /auth/me"});
        QCOMPARE(dismissed.size(), 1);
    }
}

void TestEditor::aFailedPhotoStepKeepsTheSheetOpen() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    editor.editDisplayName("Ann New");
    testkit::run(editor.prepareAvatar(bytesOf(jpeg(300, 300))));
    // Only the opening of the upload is refused. The PATCH before it gets its normal answer, which
    // puts the failure between the texts and the photo.
    f.space.scriptApi("POST", "/auth/me/avatar/uploads",
                      Reply::error(422, "invalid_upload", "Uploads are paused on this Space."));
    QSignalSpy dismissed(&editor, &ProfileEditor::dismissRequested);
    testkit::run(editor.saveProfile());

    QCOMPARE(editor.generalErrorText(), QString("Uploads are paused on this Space."));
    QCOMPARE(dismissed.size(), 0);
    QVERIFY(!editor.saving());
    // The texts were saved already; the edits and the photo stay for another try.
    QCOMPARE(f.spaceUser().value("display_name").toString(), QString("Ann New"));
    QCOMPARE(editor.displayName(), QString("Ann New"));
    QVERIFY(editor.hasPendingAvatar());

    // A new save sends the texts again, then the photo.
    f.space.clearRequests();
    // The scripted refusal was used up by the first save, so this time the upload goes through:
    // one PATCH and three photo requests make four.
    testkit::run(editor.saveProfile());
    QCOMPARE(sent(f).first(), QString("PATCH /auth/me"));
    QCOMPARE(sent(f).size(), 4);
    QVERIFY(editor.generalErrorText().isEmpty());
    // The spy has been watching since before the first save. A total of one therefore means that
    // the failed save did not close the sheet and the second one did.
    QCOMPARE(dismissed.size(), 1);
}

void TestEditor::aFailureWithoutMessageGetsTheFallback() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    // The body breaks off in the middle and cannot be parsed, although the status is 200. With no
    // message from the Space to show, the editor uses its own sentence.
    f.space.scriptApi("PATCH", "/auth/me", Reply::raw(200, "{\"user\": 5", "application/json"));
    testkit::run(editor.saveProfile());
    QCOMPARE(editor.generalErrorText(), ProfileEditor::saveFailedText);
    QVERIFY(!editor.saving());
    QCOMPARE(f.api("POST", "/auth/me/avatar/uploads").size(), 0);
}

void TestEditor::preparingPhotos() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    QCOMPARE(editor.avatarMode(), QString("avatar"));

    editor.removePhoto();
    QCOMPARE(editor.avatarMode(), QString("initials"));
    // The work may end before the call returns, so the states it passed through are collected.
    bool preparingBlockedSave = false;
    // Records whether there was a moment when the photo was being prepared and saving was blocked
    // for that reason. Checking after run() would be too late, as both have ended by then.
    const QMetaObject::Connection watching = connect(&editor, &ProfileEditor::changed, this, [&]() {
        preparingBlockedSave = preparingBlockedSave || (editor.preparingAvatar() && !editor.canSave());
    });
    testkit::run(editor.prepareAvatar(bytesOf(png(40, 30))));
    // Cut off here so that the later preparations no longer reach the lambda, which refers to a
    // local variable.
    disconnect(watching);
    QVERIFY(preparingBlockedSave);
    QVERIFY(!editor.preparingAvatar());
    QVERIFY(editor.hasPendingAvatar());
    QVERIFY(!editor.removeAvatar()); // a new photo replaces the removal
    // A picture this small keeps its size of 40 by 30; preparing does not enlarge it.
    QCOMPARE(decoded(editor.pendingAvatarBytes()).size(), QSize(40, 30));
    const QByteArray first = editor.pendingAvatarBytes();

    struct Case {
        std::function<QByteArray()> read;
        QString message;
    };
    // A reader that throws gets one message, and bytes that arrive but are not an accepted picture
    // get another. An SVG is refused in the same way as empty data or plain text.
    const QList<Case> failures{
        {[]() -> QByteArray { throw std::runtime_error("gone"); }, ProfileEditor::notPreparedText},
        {bytesOf(QByteArray()), ProfileEditor::notImageText},
        {bytesOf("no picture in here"), ProfileEditor::notImageText},
        {bytesOf(svg()), ProfileEditor::notImageText},
    };
    for (const Case& failure : failures) {
        testkit::run(editor.prepareAvatar(failure.read));
        QCOMPARE(editor.avatarErrorText(), failure.message);
        QVERIFY(!editor.preparingAvatar());
        QCOMPARE(editor.pendingAvatarBytes(), first); // the earlier photo is still the one to upload
    }
    // A good choice clears the message.
    testkit::run(editor.prepareAvatar(bytesOf(twoFrameGif())));
    QVERIFY(editor.avatarErrorText().isEmpty());
    // The pending bytes differ from the earlier ones, so the good choice really replaced the photo
    // and did not just clear the message.
    QVERIFY(editor.pendingAvatarBytes() != first);

    // Remove clears the photo, the choice and the message.
    testkit::run(editor.prepareAvatar(bytesOf("nothing")));
    editor.removePhoto();
    QVERIFY(!editor.hasPendingAvatar());
    QVERIFY(editor.avatarErrorText().isEmpty());
    QVERIFY(editor.avatarItem().isEmpty());
    QVERIFY(editor.removeAvatar());
}

void TestEditor::theSizeLimitAppliesToThePreparedPhoto() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    // Over 5 MB as picked, far less once prepared: taken.
    const QByteArray large = noisePng(1500, 1300);
    QVERIFY(large.size() > ProfileEditor::maxAvatarBytes);
    testkit::run(editor.prepareAvatar(bytesOf(large)));
    QVERIFY(editor.avatarErrorText().isEmpty());
    QVERIFY(editor.hasPendingAvatar());
    QVERIFY(editor.pendingAvatarBytes().size() <= ProfileEditor::maxAvatarBytes);
    const QByteArray kept = editor.pendingAvatarBytes();

    // A prepared photo over the limit is refused and the earlier one stays.
    editor.setAvatarByteLimit(1000);
    testkit::run(editor.prepareAvatar(bytesOf(noisePng(200, 200))));
    QCOMPARE(editor.avatarErrorText(), QString("The profile image must be 5 MB or smaller."));
    QCOMPARE(editor.pendingAvatarBytes(), kept);
}

void TestEditor::graphemes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstThree");
    QTest::newRow("empty") << "" << 0 << "";
    // Here firstThree is the text cut to three characters. In rows with a count of three or less,
    // the text has to come back whole.
    QTest::newRow("ascii") << "abcd" << 4 << "abc";
    // Each thumb is two code points and four UTF-16 units, so the text is 16 units long but counts
    // as 4.
    QTest::newRow("skin tones") << QString::fromUtf8("👍🏽👍🏽👍🏽👍🏽") << 4
                                << QString::fromUtf8("👍🏽👍🏽👍🏽");
    // A flag is a pair of regional indicators with nothing between the pairs. Eight code points
    // make four flags, and the cut must fall between pairs.
    QTest::newRow("flags") << QString::fromUtf8("🇳🇴🇸🇪🇩🇰🇫🇮") << 4 << QString::fromUtf8("🇳🇴🇸🇪🇩🇰");
    // Four emoji held together by zero-width joiners are one character. With a and b that makes
    // three, so nothing is cut.
    QTest::newRow("family") << QString::fromUtf8("👨‍👩‍👧‍👦ab") << 3
                            << QString::fromUtf8("👨‍👩‍👧‍👦ab");
    // The letter and its accent are separate code points but one character, and the cut must not
    // part them.
    QTest::newRow("combining marks") << QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301") << 4
                                     << QString::fromUtf8("e\u0301e\u0301e\u0301");
    // Three jamo form the first syllable and two the second, so five code points count as two
    // characters.
    QTest::newRow("hangul jamo") << QString::fromUtf8("\u1100\u1161\u11A8\u1100\u1161") << 2
                                 << QString::fromUtf8("\u1100\u1161\u11A8\u1100\u1161");
    QTest::newRow("crlf is one") << "a\r\nb" << 3 << "a\r\nb";
}

void TestEditor::graphemes() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QString, firstThree);
    QCOMPARE(ProfileEditor::characterCount(text), count);
    QCOMPARE(ProfileEditor::limited(text, 3), firstThree);
}

void TestEditor::editsAreCappedLoadsAreNot() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    // Pasting 200 characters keeps the first 120.
    const QString many = QString(200, u'x');
    editor.editDisplayName(many);
    QCOMPARE(editor.displayName(), many.left(120));
    QCOMPARE(editor.displayNameCount(), 120);
    // Inserting in the middle of a full field keeps the insertion and drops the last character.
    const QString full = QString(60, u'a') + QString(60, u'b');
    editor.editDisplayName(full);
    // 60 a, the Z and 60 b are 121 characters. The cap cuts at the end of the text and not at the
    // insertion, which leaves 60 a, the Z and 59 b.
    editor.editDisplayName(full.left(60) + u'Z' + full.mid(60));
    QCOMPARE(editor.displayName(), full.left(60) + u'Z' + full.mid(60, 59));
    // An emoji with a skin tone is one character of the cap.
    const QString thumbs = QString::fromUtf8("👍🏽");
    QString fifty;
    for (int i = 0; i < 51; ++i) {
        fifty += thumbs;
    }
    // 51 thumbs are 204 UTF-16 units. The cap of 50 characters keeps 200 of them; counted in
    // units, it would have kept only 12 whole thumbs.
    editor.editPhone(fifty);
    QCOMPARE(editor.phoneCount(), 50);
    QCOMPARE(editor.phone().size(), 50 * thumbs.size());
    // One character over the cap in both cases: 1000 for the bio here and 500 for the link below.
    editor.editBio(QString(1001, u'b'));
    QCOMPARE(editor.bioCount(), 1000);
    editor.editLinkedinURL(QString(501, u'l'));
    QCOMPARE(editor.linkedinCount(), 500);

    // A long name loaded from the Space is shown whole until the first edit.
    User longName = otherUser("u9", QString(130, u'n'));
    f.accounts->setUser(longName);
    QCOMPARE(editor.displayNameCount(), 130);
    // The edit adds one character to 130, and the cap then applies to the whole text: 131 becomes
    // 120, so the new "!" is among the 11 characters dropped.
    editor.editDisplayName(editor.displayName() + u'!');
    QCOMPARE(editor.displayNameCount(), 120);
}

void TestEditor::photoCardFollowsTheState() {
    Fixture f;
    ProfileEditor editor;
    editor.setAccounts(f.accounts.get());
    QCOMPARE(editor.previewName(), QString("Ann Lee"));
    QCOMPARE(editor.handle(), QString("@u1-name"));
    QCOMPARE(editor.bioPreview(), QString("Builds things."));
    QVERIFY(editor.hasPhoto());
    QVERIFY(editor.showsEmail());
    QCOMPARE(editor.email(), QString("ann@example.test"));

    // A blank name shows the account's user name; the initials stay those of the saved record.
    editor.editDisplayName("   ");
    QCOMPARE(editor.previewName(), QString("u1-name"));
    QVERIFY(!editor.canSave());
    // The initials are compared with those of the stored user, so blanking the name field must not
    // change them.
    QCOMPARE(editor.initials(), f.accounts->user()->initials());
    // A bio of spaces counts as empty beside the photo.
    editor.editBio("   ");
    QCOMPARE(editor.bioPreview(), QString("Add a little about yourself below."));
    editor.removePhoto();
    QVERIFY(!editor.hasPhoto());

    // No email, or an empty one: no email block. One of spaces is shown as it is.
    User user = *f.accounts->user();
    user.email = QString();
    // The id is unchanged, so the edited fields are not loaded again. The email is not an edited
    // field and follows the new record at once.
    f.accounts->setUser(user);
    QVERIFY(!editor.showsEmail());
    user.email = QString("  ");
    f.accounts->setUser(user);
    // The email is tested for being empty without trimming, unlike the name and the bio above.
    QVERIFY(editor.showsEmail());
    QCOMPARE(editor.email(), QString("  "));

    // Nobody signed in: the account's name, then the fallback texts.
    f.accounts->setUser(std::nullopt);
    // The stored account remains when the user record is gone, and its name "u1-name" supplies
    // both the handle and the initial U.
    QCOMPARE(editor.handle(), QString("@u1-name"));
    QCOMPARE(editor.initials(), QString("U"));
    // This editor has no account store at all, so there is no account name to use either, and the
    // fixed texts appear.
    ProfileEditor alone;
    QCOMPARE(alone.previewName(), QString("Your profile"));
    QCOMPARE(alone.handle(), QString("@account"));
    QCOMPARE(alone.initials(), QString("Y"));
}

QTEST_MAIN(TestEditor)
#include "tst_profileeditor.moc"
