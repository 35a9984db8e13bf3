/*
 * Sets up an account store signed in to a local test Space, and makes small pictures in memory for
 * photo tests. The constructor writes the same two users and tokens to both sides, the Space's
 * seed and the store's settings and keychain, then restores the store as it would be at start-up.
 * The two sides must agree on user IDs, server ID and tokens, so change them together. The picture
 * builders share one encoder and stop the run if encoding fails, so a test does not receive an
 * empty picture from them.
 */
#include "ProfileFixture.h"

#include "ClientRoutes.h"
#include "TestKit.h"
#include "model/Json.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QtEndian>

using namespace pallix;

namespace profiletest {

namespace {

// The Space's side of an account. Only a full record gets the optional profile fields, so the
// second user shows how a bare profile behaves.
QJsonObject seedAccount(const QString& id, const QString& access, const QString& refresh, bool full) {
    QJsonObject user = testspace::userRecord(id, id + "-name", id == "u1" ? "Ann Lee" : "Bo Berg");
    if (full) {
        user.insert("bio", "Builds things.");
        user.insert("email", "ann@example.test");
        user.insert("avatar_url", "https://old.example/a.png");
        user.insert("linkedin_url", "https://www.linkedin.com/in/ann");
        user.insert("phone", "+1 555 0100");
    }
    return QJsonObject{{"user", user}, {"access_token", access}, {"refresh_token", refresh}};
}

// The store's side of the same account. Its id joins user and server, as in "u1@testspace", while
// userID keeps the bare ID the Space knows.
StoredAccount storedAccount(const QString& id, const QString& url) {
    StoredAccount a;
    a.id = id + QStringLiteral("@testspace");
    a.serverURL = url;
    a.serverID = QStringLiteral("testspace");
    a.username = id + QStringLiteral("-name");
    a.userID = id;
    // Pads the ID to eight characters: for "u1" the first six of the filler plus the ID give
    // "0000aau1", which differs for each account.
    a.hint = QStringLiteral("0000aaaa").left(8 - id.size()) + id;
    a.deviceID = QStringLiteral("5b8f3c1e-0000-4000-8000-000000000001");
    return a;
}

} // namespace

Fixture::Fixture() {
    // Listening comes first because the address read further down goes into the stored accounts. A
    // constructor can't return a failure, so a broken set-up ends the run.
    if (space.listen() == 0) {
        qFatal("the test Space does not listen");
    }
    space.loadSeed(QJsonObject{
        {"server", QJsonObject{{"server_id", "testspace"}}},
        {"accounts", QJsonArray{seedAccount("u1", "a1", "r1", true), seedAccount("u2", "a2", "r2", false)}},
    });
    // Settings and cache live in the temporary directory, so a run starts empty and leaves the
    // user's own files alone.
    settings =
        std::make_unique<QSettings>(dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    cache = std::make_unique<LocalMessageCache>(dir.path() + QStringLiteral("/PallixConversations"));
    const QString url = space.baseUrl().toString();
    const QList<StoredAccount> list{storedAccount("u1", url), storedAccount("u2", url)};
    // The list is saved as JSON text under the store's own key, before the store is created, so
    // that restoring finds it.
    settings->setValue(QLatin1String(AccountStore::accountsKey),
                       QByteArray::fromStdString(json::writeValue(list).dump()));
    settings->setValue(QLatin1String(AccountStore::activeAccountKey), list.first().id);
    // Keychain entries are named by the stored account id, not by the bare user ID.
    keychain.insert(Keychain::accessKey(list[0].id), "a1");
    keychain.insert(Keychain::refreshKey(list[0].id), "r1");
    keychain.insert(Keychain::accessKey(list[1].id), "a2");
    keychain.insert(Keychain::refreshKey(list[1].id), "r2");
    // The store gets plain pointers to the settings and the cache, so both are created before it.
    // As the last member declared, it is also destroyed before them.
    accounts = std::make_unique<AccountStore>(settings.get(), keychain.store(), cache.get());
    testkit::run(accounts->ensureRestored());
    if (!accounts->user() || accounts->user()->id != QLatin1String("u1")) {
        qFatal("the fixture's user did not load");
    }
    // Forgets the requests made while restoring, so a test counts only its own.
    space.clearRequests();
}

// Reads the Space's current state, so changes made through the API show up here. Index 0 is u1 and
// 1 is u2; an index past the end gives an empty object.
QJsonObject Fixture::spaceUser(int index) {
    return space.state().value("accounts").toArray().at(index).toObject().value("user").toObject();
}

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the format's default in place.
    if (quality >= 0) {
        writer.setQuality(quality);
    }
    if (!writer.write(image)) {
        qFatal("could not encode a fixture picture");
    }
    return bytes;
}

QByteArray png(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return encoded(image, "png");
}

QByteArray jpeg(int width, int height, const QColor& color) {
    // JPEG has no transparency, so the image is made without an alpha channel, unlike the PNG
    // above.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image, "jpeg", 90);
}

QByteArray sidewaysJpeg(int width, int height) {
    // Left half red, right half blue, so the turn can be seen in the pixels too.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y) {
        // Integer division rounds the red part down: at width 5, columns 0 and 1 are red and 2 to
        // 4 stay blue.
        for (int x = 0; x < width / 2; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    const QByteArray plain = encoded(image, "jpeg", 95);
    // An APP1 segment right after the start marker: "Exif", a big-endian TIFF header and one IFD
    // entry, Orientation (0x0112, SHORT) = 6.
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008"
                                          "0001"
                                          "011200030000000100060000"
                                          "00000000");
    QByteArray app1 = QByteArray("Exif", 4) + QByteArray(2, '\0') + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // The length field counts its own two bytes but not the marker. The payload is 4 + 2 + 26 = 32
    // bytes, so the value is 34, written high byte first.
    const quint16 length = quint16(app1.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(app1);
    // The first two bytes are the JPEG start marker; the new segment goes between them and the
    // rest of the file.
    return plain.left(2) + segment + plain.mid(2);
}

QByteArray twoFrameGif() {
    // Global colour table: 0 white, 1 black. Each frame: a graphic control block (no transparency)
    // and a 1x1 image whose one pixel is colour 0, then colour 1.
    return QByteArray::fromHex("474946383961"    // GIF89a
                               "010001008000 00" // 1x1, global table of 2
                               "ffffff000000"
                               "21ff0b4e45545343415045322e300301000000" // loop forever
                               "21f904000a000000"
                               "2c00000000010001000002024401 00"
                               "21f904000a000000"
                               "2c0000000001000100000202 4c01 00"
                               "3b");
}

QByteArray svg() {
    return QByteArrayLiteral("<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" "
                             "height=\"30\"><rect width=\"40\" height=\"30\" fill=\"red\"/></svg>");
}

QImage decoded(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the stored orientation while reading, so sidewaysJpeg(40, 20) comes back 20 wide and
    // 40 high. Bytes that can't be read give a null image.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace profiletest
