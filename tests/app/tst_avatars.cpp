/*
 * Checks avatars and Space logos, from the text and colour shown for a person to the bytes fetched
 * for a picture. The first tests are mostly tables of inputs and expected results for hue,
 * initials, label, presence dot and image address. The cache tests count calls of a fetch function
 * to tell a hit from a download. The logo tests put SpaceLogoImages on top of that cache and load
 * through a PallixClient from a local TestSpace, whose request count shows which loads went out.
 * Each cache or logo test builds its own objects, so no state passes between them.
 */
#include "app/SpaceLogoImages.h"
#include "client/PallixClient.h"
#include "common/Appearance.h"
#include "common/Avatar.h"
#include "support/Cancellation.h"

#include "TestKit.h"
#include "TestSpace.h"
#include "support/Clock.h"

#include <QtTest>

using namespace pallix;

namespace {

// Gives each number its own address, which serves as the cache key.
QUrl numbered(int i) {
    return QUrl(QStringLiteral("https://img.example/%1.png").arg(i));
}

// The username is "user-" plus the id, so a test can tell which field a result came from.
User person(const QString& id, const QString& name, std::optional<QString> avatar = std::nullopt) {
    User user;
    user.id = id;
    user.username = QStringLiteral("user-") + id;
    user.display_name = name;
    user.avatar_url = std::move(avatar);
    return user;
}

// The image address rows vary the server address and the user id; the account id follows from the
// user id.
StoredAccount account(const QString& serverURL, const QString& userID) {
    StoredAccount stored;
    stored.id = userID + QStringLiteral("@space");
    stored.serverURL = serverURL;
    stored.serverID = QStringLiteral("space");
    stored.userID = userID;
    return stored;
}

} // namespace

class AvatarsTest : public QObject {
    Q_OBJECT

private slots:
    // The expected hues fit a hash that starts at 0, takes h * 31 + scalar for each character and
    // uses its magnitude modulo 360 as a fraction of a turn. For "ab": 97 * 31 + 98 = 3105, 3105 %
    // 360 = 225, and 225 / 360 = 0.625.
    void hue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("hue");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("A") << "A" << 65.0 / 360.0;
        QTest::newRow("ab") << "ab" << 0.625;
        // Seven letters bring the sum to 88957452289. As a signed 32-bit number that is
        // -1236860927, whose magnitude leaves 287 modulo 360; unsigned or 64-bit arithmetic would
        // give another hue.
        QTest::newRow("wraps at 32 bits") << "aaaaaaa" << 287.0 / 360.0;
        // Scalars, not UTF-16 units: one scalar above the BMP.
        QTest::newRow("astral scalar") << QString::fromUcs4(U"\U0001F600") << double(0x1F600 % 360) / 360.0;
    }

    void hue() {
        QFETCH(QString, text);
        QFETCH(double, hue);
        QCOMPARE(avatarHue(text), hue);
        // The range is half open, because 1 would be the same hue as 0.
        QVERIFY(avatarHue(text) >= 0 && avatarHue(text) < 1);
    }

    // An absent name and a blank one differ. With no name the avatar stands for "User" and shows
    // "U", while an empty name or one of spaces shows "?" and goes into the label unchanged.
    void identity_data() {
        QTest::addColumn<QVariant>("fallback"); // invalid: none
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing") << QVariant() << "U"
                                 << "Profile image for User";
        QTest::newRow("spaces only") << QVariant("   ") << "?"
                                     << "Profile image for    ";
        QTest::newRow("empty") << QVariant("") << "?"
                               << "Profile image for ";
        // Initials stop after two words, so the third adds nothing.
        QTest::newRow("three words") << QVariant("ada byron lovelace") << "AB"
                                     << "Profile image for ada byron lovelace";
    }

    void identity() {
        QFETCH(QVariant, fallback);
        QFETCH(QString, initials);
        QFETCH(QString, label);
        AvatarIdentity identity;
        // For an invalid variant fallbackName stays unset; an empty string here would be the case
        // of the row "empty".
        if (fallback.isValid()) {
            identity.fallbackName = fallback.toString();
        }
        QCOMPARE(identity.initials(), initials);
        QCOMPARE(identity.accessibilityText(std::nullopt), label);
        QCOMPARE(identity.hue(),
                 avatarHue(fallback.isValid() ? fallback.toString() : QStringLiteral("User")));
    }

    void userIdentityAndPresence() {
        // The display name is empty, and each result deals with that in its own way: the label
        // keeps the empty name, the initials come from "user-u1", and the hue comes from the id,
        // so a new name does not change it.
        AvatarIdentity identity{person(QStringLiteral("u1"), QString()), std::nullopt};
        QCOMPARE(identity.accessibilityText(std::nullopt), QStringLiteral("Profile image for "));
        QCOMPARE(identity.initials(), QStringLiteral("U")); // from the username
        QCOMPARE(identity.hue(), avatarHue(QStringLiteral("u1")));
        QCOMPARE(identity.accessibilityText(true), QStringLiteral("Profile image for , online"));
        QCOMPARE(identity.accessibilityText(false), QStringLiteral("Profile image for , offline"));
    }

    // The rows fit a diameter of 30 percent of the size, rounded with halves up and never below 8,
    // and a ring of a fifth of that diameter. Size 45 gives 13.5, then 14, and a ring of 2.8; size
    // 10 would give 3 and is raised to 8.
    void presenceDot_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("ring");
        QTest::newRow("10") << 10.0 << 8.0 << 1.6;
        QTest::newRow("25 rounds 7.5 up") << 25.0 << 8.0 << 1.6;
        QTest::newRow("40") << 40.0 << 12.0 << 2.4;
        QTest::newRow("45 rounds 13.5 up") << 45.0 << 14.0 << 2.8;
        QTest::newRow("100") << 100.0 << 30.0 << 6.0;
    }

    void presenceDot() {
        QFETCH(double, size);
        QFETCH(double, diameter);
        QFETCH(double, ring);
        const PresenceDot dot = PresenceDot::forSize(size);
        QCOMPARE(dot.diameter, diameter);
        QCOMPARE(dot.ring, ring);
    }

    // The signed-in user's own avatar is redirected when it lies on another origin than the Space.
    // It then becomes the Space's avatar endpoint for that user, below the Space's own path and
    // with the original query.
    void imageURL_data() {
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("userID");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("expected"); // empty: no request
        // The signed-in user is "me", and "a/b" in the row that names it.
        QTest::newRow("own avatar elsewhere keeps its query")
            << "https://cdn.example/a.png?v=3"
            << "me"
            << "https://space.example/team"
            << "https://space.example/team/api/client/v1/users/me/avatar?v=3";
        // A port that is written out makes the origin differ, even when it is the default port of
        // https.
        QTest::newRow("own avatar with explicit 443 is another origin")
            << "https://space.example:443/a.png"
            << "me"
            << "https://space.example"
            << "https://space.example/api/client/v1/users/me/avatar";
        QTest::newRow("own avatar on the Space is kept") << "https://space.example/media/a.png"
                                                         << "me"
                                                         << "https://space.example"
                                                         << "https://space.example/media/a.png";
        // The slash must become %2F; left as it is, it would split the id into two path segments.
        QTest::newRow("own id is one path segment")
            << "https://cdn.example/a.png"
            << "a/b"
            << "https://space.example"
            << "https://space.example/api/client/v1/users/a%2Fb/avatar";
        QTest::newRow("someone else's is unchanged") << "https://cdn.example/b.png"
                                                     << "other"
                                                     << "https://space.example"
                                                     << "https://cdn.example/b.png";
        QTest::newRow("local files are never read") << "file:///etc/passwd"
                                                    << "other"
                                                    << "https://space.example"
                                                    << "";
        QTest::newRow("unparsable") << "http://exa mple/x"
                                    << "other"
                                    << "https://space.example"
                                    << "";
    }

    void imageURL() {
        QFETCH(QString, avatar);
        QFETCH(QString, userID);
        QFETCH(QString, space);
        QFETCH(QString, expected);
        const QString signedIn = userID == QLatin1String("a/b") ? userID : QStringLiteral("me");
        const auto url =
            avatarImageURL(person(userID, QStringLiteral("P"), avatar), account(space, signedIn));
        // No address becomes a null QString, which compares equal to the empty string in the
        // expected column.
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), expected);
        QVERIFY(!avatarImageURL(std::nullopt, std::nullopt));
        // This user has no avatar, so there is nothing to load.
        QVERIFY(!avatarImageURL(person(QStringLiteral("x"), QStringLiteral("P")), std::nullopt));
    }

    void cacheEvictsByStoringOrder() {
        AvatarDataCache cache(80);
        int downloads = 0;
        // The count goes up in the plain outer lambda, when the cache calls it. The inner
        // coroutine captures nothing and takes the address as a parameter, which is copied into
        // its frame; captures would sit in a temporary closure that is gone if the coroutine
        // resumes later.
        const auto fetch = [&downloads](QUrl url) -> QCoro::Task<QByteArray> {
            ++downloads;
            return [](QUrl u) -> QCoro::Task<QByteArray> { co_return u.toString().toUtf8(); }(url);
        };
        for (int i = 1; i <= 80; ++i) {
            testkit::run(cache.data(numbered(i), fetch));
        }
        QCOMPARE(cache.size(), 80);
        // A hit does not refresh: the first stored is still the first evicted.
        QCOMPARE(testkit::run(cache.data(numbered(1), fetch)), numbered(1).toString().toUtf8());
        QCOMPARE(downloads, 80);
        // The 81st address goes over the limit of 80, so number 1 has to leave although it was
        // read just before.
        testkit::run(cache.data(numbered(81), fetch));
        QCOMPARE(cache.size(), 80);
        QVERIFY(!cache.contains(numbered(1)));
        QCOMPARE(cache.order().first(), numbered(2));
        QCOMPARE(cache.order().last(), numbered(81));

        cache.remove(numbered(40));
        QCOMPARE(cache.size(), 79);
        QVERIFY(!cache.order().contains(numbered(40)));
        // Number 40 has to be downloaded again. That is call 82, after 80 first loads and number
        // 81, and it puts the address at the end of the order.
        testkit::run(cache.data(numbered(40), fetch));
        QCOMPARE(downloads, 82);
        QCOMPARE(cache.order().last(), numbered(40));
    }

    void cacheMissesRaceAndFailuresStoreNothing() {
        AvatarDataCache cache(80);
        int downloads = 0;
        // The sleep of 20 ms keeps the first download unfinished while the second is asked for.
        const auto slowFetch = [&downloads](QUrl) -> QCoro::Task<QByteArray> {
            ++downloads;
            return []() -> QCoro::Task<QByteArray> {
                co_await sleepFor(Clock::system(), 20);
                co_return QByteArray("bytes");
            }();
        };
        // Two avatars of one person shown together both download; the cache does not grow twice.
        auto first = cache.data(numbered(1), slowFetch);
        // A QCoro task starts to run when it is created, so both calls have missed the cache
        // before either is awaited.
        auto second = cache.data(numbered(1), slowFetch);
        testkit::run(std::move(first));
        testkit::run(std::move(second));
        QCOMPARE(downloads, 2);
        QCOMPARE(cache.size(), 1);
        // Checked apart from the size, because an address stored twice could show in the order
        // alone.
        QCOMPARE(cache.order().size(), 1);

        const auto failing = [](QUrl) -> QCoro::Task<QByteArray> {
            return []() -> QCoro::Task<QByteArray> {
                // The co_return below is not reached, but it makes the lambda a coroutine. The
                // exception is therefore kept in the task and comes out where the task is awaited,
                // not where the fetch is called.
                throw std::runtime_error("gone");
                co_return QByteArray();
            }();
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testkit::run(cache.data(numbered(2), failing)));
        QVERIFY(!cache.contains(numbered(2)));
    }

    void logosLoadOnceFailRetryAndSkipNonWebAddresses() {
        testspace::TestSpace space;
        QVERIFY(space.listen());
        const QByteArray png = testkit::pngBytes();
        space.script("GET", QStringLiteral("/logo.png"), testspace::Reply::raw(200, png, "image/png"));
        // Replies scripted for one path are used in turn: the first request gets the 500, and the
        // one after the retry gets the picture.
        space.script("GET", QStringLiteral("/broken.png"), testspace::Reply::raw(500, "no", "text/plain"));
        space.script("GET", QStringLiteral("/broken.png"), testspace::Reply::raw(200, png, "image/png"));

        AvatarDataCache cache(80);
        SpaceLogoImages logos(&cache);
        PallixClient client(space.baseUrl());
        const QString good = space.baseUrl().resolved(QUrl(QStringLiteral("/logo.png"))).toString();
        const QString broken = space.baseUrl().resolved(QUrl(QStringLiteral("/broken.png"))).toString();

        testkit::run(logos.load(good, &client));
        testkit::run(logos.load(good, &client)); // loaded already: no second request
        QVERIFY(!logos.image(good).isNull());
        QCOMPARE(space.requests().size(), 1);

        testkit::run(logos.load(broken, &client));
        QVERIFY(logos.failed().contains(broken));
        // The failure is remembered in the logos' failed set, while the cache holds nothing for
        // the address.
        QVERIFY(!cache.contains(QUrl(broken)));
        testkit::run(logos.load(broken, &client)); // failed: not tried until a retry
        QCOMPARE(space.requests().size(), 2);
        QVERIFY(logos.inFlight().isEmpty());

        QSignalSpy retries(&logos, &SpaceLogoImages::retryGenerationChanged);
        // A retry makes the failed addresses loadable again and raises the generation by one, but
        // sends no request itself; the next load() does that.
        logos.retryFailed();
        logos.retryFailed(); // nothing failed any more: no new generation
        QCOMPARE(logos.retryGeneration(), 1);
        QCOMPARE(retries.size(), 1);
        testkit::run(logos.load(broken, &client));
        QVERIFY(!logos.image(broken).isNull());

        // load() must return for these without a request and without marking them as failed. The
        // count therefore ends at three: one for the good logo and two for the broken one.
        for (const QString& skipped :
             {QString(), QStringLiteral("not a url"), QStringLiteral("file:///etc/hosts")}) {
            testkit::run(logos.load(skipped, &client));
            QVERIFY(!logos.failed().contains(skipped));
        }
        QCOMPARE(space.requests().size(), 3);
    }

    void logoBytesThatAreNoImageStayLoaded() {
        testspace::TestSpace space;
        QVERIFY(space.listen());
        space.script("GET", QStringLiteral("/text.png"),
                     testspace::Reply::raw(200, "not an image", "image/png"));
        AvatarDataCache cache(80);
        SpaceLogoImages logos(&cache);
        PallixClient client(space.baseUrl());
        const QString address = space.baseUrl().resolved(QUrl(QStringLiteral("/text.png"))).toString();
        testkit::run(logos.load(address, &client));
        // The bytes arrived, so the load counts as done although they give no picture. The reply
        // claims image/png, so its type does not tell. As the bytes are kept, the second load
        // sends no request.
        QVERIFY(logos.image(address).isNull());
        QVERIFY(logos.data().contains(address));
        testkit::run(logos.load(address, &client));
        QCOMPARE(space.requests().size(), 1);
    }
};

// No window is opened here, so a core application is enough; its event loop drives the coroutines
// and the local server.
QTEST_GUILESS_MAIN(AvatarsTest)
#include "tst_avatars.moc"
