/*
 * Tests what PhotoUpload accepts, refuses and shows as a thumbnail, and what
 * ProfileEditor::resizedAvatar makes of the same kinds of bytes. Pictures are built in memory,
 * HEIC and AVIF by heifPicture and the others by fixture helpers. Slots ending in _data fill a
 * table, and the slot of the same name runs once per row. The red and blue halves let single
 * pixels show whether a picture was turned or mirrored.
 */
#include "common/PhotoUpload.h"
#include "settings/ProfileEditor.h"

#include "ProfileFixture.h"
#include "client/ApiError.h"

#include <QPainter>
#include <QTest>

#include <libheif/heif.h>

#include <cstring>

using namespace pallix;
using namespace profiletest;

namespace {

// A picture of width x height, red on its left half and blue on its right (transparent where
// clear), encoded as HEIC (H.265) or AVIF (AV1) by libheif's own encoders.
QByteArray heifPicture(heif_compression_format format, int width, int height, bool clear = false) {
    // RGBA8888 keeps its bytes in the order R, G, B, A on every machine, which is the layout of
    // libheif's interleaved RGBA plane, so the rows can be copied without conversion.
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(clear ? QColor(0, 0, 0, 0) : QColor(Qt::blue));
    if (!clear) {
        // The temporary painter ends with this statement, so drawing is finished before the pixels
        // are read below.
        QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, format, &encoder);
    // Lossy even at 90, so the colours come back slightly changed; the pixel checks use limits
    // such as 200 and 60 instead of exact values.
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* picture = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        // Copied row by row because libheif may pad its rows: the stride can be larger than width
        // * 4, and one copy of the whole block would then slant the picture.
        std::memcpy(plane + qsizetype(y) * stride, image.constScanLine(y), size_t(width) * 4);
    }
    heif_context_encode_image(context, picture, encoder, nullptr, nullptr);
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A lambda without captures converts to the C function pointer libheif wants. The target array
    // therefore comes in through the last argument, the pointer given to heif_context_write, and
    // appending keeps the result right however many pieces arrive.
    writer.write = [](heif_context*, const void* data, size_t size, void* out) {
        static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    heif_context_write(context, &writer, &bytes);
    // The bytes were copied into the array by the writer, so they outlive the three libheif
    // objects released here.
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return bytes;
}

// Turns the constructor's exception into a value the test can compare; nullopt means the photo was
// accepted. Only PallixAPIError is caught, so any other exception escapes to the caller.
std::optional<PallixAPIError> checkFailure(const QByteArray& bytes) {
    try {
        PhotoUpload photo(bytes);
    } catch (const PallixAPIError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Qt Test pairs a test with its rows by name alone: rename a slot and its _data slot together, or
// QFETCH finds no data.
class TestPhoto : public QObject {
    Q_OBJECT
private slots:
    void acceptedPhotosKeepTheirBytes_data();
    void acceptedPhotosKeepTheirBytes();
    void refusedBytes_data();
    void refusedBytes();
    void thumbnails();
    void avatarSizes_data();
    void avatarSizes();
    void avatarIsAlwaysAFreshJpeg();
    void avatarRefusesWhatIsNoPhoto_data();
    void avatarRefusesWhatIsNoPhoto();
};

void TestPhoto::acceptedPhotosKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("mime");
    QTest::newRow("png") << png(8, 6) << "png"
                         << "image/png";
    QTest::newRow("jpeg") << jpeg(8, 6) << "jpeg"
                          << "image/jpeg";
    // The bytes must keep the stored orientation; a photo turned upright on upload would fail the
    // comparison.
    QTest::newRow("jpeg turned by exif") << sidewaysJpeg(16, 8) << "jpeg"
                                         << "image/jpeg";
    // Both frames have to survive, which a pass through a single QImage would not allow.
    QTest::newRow("gif of two frames") << twoFrameGif() << "gif"
                                       << "image/gif";
    QTest::newRow("webp") << encoded(QImage(5, 5, QImage::Format_RGB32), "webp") << "webp"
                          << "image/webp";
    QTest::newRow("bmp") << encoded(QImage(5, 5, QImage::Format_RGB32), "bmp") << "bmp"
                         << "image/bmp";
    QTest::newRow("heic") << heifPicture(heif_compression_HEVC, 64, 48) << "heic"
                          << "image/heic";
    QTest::newRow("avif") << heifPicture(heif_compression_AV1, 64, 48) << "avif"
                          << "image/avif";
}

void TestPhoto::acceptedPhotosKeepTheirBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    QFETCH(QString, mime);
    const PhotoUpload photo(bytes);
    QCOMPARE(photo.data, bytes); // never re-encoded or stripped
    QCOMPARE(photo.fileExtension, extension);
    QCOMPARE(photo.mimeType, mime);
}

void TestPhoto::refusedBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("hello, this is no picture at all");
    QTest::newRow("svg") << svg();
    // Twelve bytes hold the eight-byte PNG signature but end before the width and height, so a
    // look at the signature alone would let this row through.
    QTest::newRow("truncated png header") << png(8, 6).left(12);
    // A whole picture this time, as is the next row: it is refused for its format, not for damage.
    QTest::newRow("icon format") << encoded(QImage(16, 16, QImage::Format_ARGB32), "ico");
    QTest::newRow("portable pixmap") << encoded(QImage(4, 4, QImage::Format_RGB32), "ppm");
    QTest::newRow("avif cut after its header") << heifPicture(heif_compression_AV1, 64, 48).left(40);
}

void TestPhoto::refusedBytes() {
    QFETCH(QByteArray, bytes);
    const std::optional<PallixAPIError> error = checkFailure(bytes);
    // QVERIFY leaves the function when it fails, so the error is dereferenced below only when
    // there is one.
    QVERIFY(error);
    QCOMPARE(error->status, 0);
    QCOMPARE(error->code, QString("invalid_photo"));
    QCOMPARE(error->message, QString("The selected photo could not be read."));
    QVERIFY(!error->details);
}

void TestPhoto::thumbnails() {
    // Turned upright by its EXIF orientation: stored 40x20, shown 20x40, the red half on top.
    const QImage upright = PhotoUpload::thumbnail(sidewaysJpeg(40, 20), 1200);
    QCOMPARE(upright.size(), QSize(20, 40));
    // The colours meet at y = 20. Sampling at 5 and 35 stays clear of that edge, where JPEG blurs
    // red into blue.
    QVERIFY(qRed(upright.pixel(10, 5)) > 200 && qBlue(upright.pixel(10, 5)) < 60);
    QVERIFY(qBlue(upright.pixel(10, 35)) > 200 && qRed(upright.pixel(10, 35)) < 60);
    // Bounded on the longer side, also after the turn; never enlarged.
    QCOMPARE(PhotoUpload::thumbnail(sidewaysJpeg(400, 200), 100).size(), QSize(50, 100));
    // The longer side sets the factor: 1200 / 3000 = 0.4, and 1500 * 0.4 = 600.
    QCOMPARE(PhotoUpload::thumbnail(png(3000, 1500), 1200).size(), QSize(1200, 600));
    QCOMPARE(PhotoUpload::thumbnail(png(300, 150), 4096).size(), QSize(300, 150));
    // The first frame of an animation.
    const QImage first = PhotoUpload::thumbnail(twoFrameGif(), 1200);
    QCOMPARE(first.size(), QSize(1, 1));
    QCOMPARE(QColor(first.pixel(0, 0)), QColor(Qt::white));
    // HEIC and AVIF, bounded and with their colours where they were.
    for (const heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1}) {
        // A quarter of the size: 64x32 becomes 16x8 and the colours meet at x = 8, between the
        // samples at 2 and 13.
        const QImage heif = PhotoUpload::thumbnail(heifPicture(format, 64, 32), 16);
        QCOMPARE(heif.size(), QSize(16, 8));
        QVERIFY(qRed(heif.pixel(2, 4)) > 200 && qBlue(heif.pixel(2, 4)) < 60);
        QVERIFY(qBlue(heif.pixel(13, 4)) > 200 && qRed(heif.pixel(13, 4)) < 60);
        QCOMPARE(PhotoUpload::thumbnail(heifPicture(format, 64, 32), 4096).size(), QSize(64, 32));
    }
    // No picture, no thumbnail.
    QVERIFY(PhotoUpload::thumbnail("not a picture", 1200).isNull());
    // Unreadable bytes give a null image here, whereas the PhotoUpload constructor throws for
    // them.
    QVERIFY(PhotoUpload::thumbnail(QByteArray(), 1200).isNull());
}

void TestPhoto::avatarSizes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::newRow("3200x1000") << png(3200, 1000) << QSize(1600, 500);
    // Half of 1001 is 500.5, which has to become 501.
    QTest::newRow("3200x1001 rounds half up") << png(3200, 1001) << QSize(1600, 501);
    QTest::newRow("1000x4000") << jpeg(1000, 4000) << QSize(400, 1600);
    QTest::newRow("exactly 1600 is kept") << png(1600, 900) << QSize(1600, 900);
    // One pixel over the limit: 10 * 1600 / 1601 is about 9.99, so cutting off the fraction would
    // give 9 instead of 10.
    QTest::newRow("1601 is scaled") << png(1601, 10) << QSize(1600, 10);
    QTest::newRow("800x600 is kept") << jpeg(800, 600) << QSize(800, 600);
    // Shown as 1000x3200, so the height is the side brought down to 1600 and the width is halved
    // to 500.
    QTest::newRow("upright after exif") << sidewaysJpeg(3200, 1000) << QSize(500, 1600);
    QTest::newRow("gif") << twoFrameGif() << QSize(1, 1);
    QTest::newRow("heic") << heifPicture(heif_compression_HEVC, 64, 48) << QSize(64, 48);
    QTest::newRow("avif") << heifPicture(heif_compression_AV1, 64, 48) << QSize(64, 48);
}

void TestPhoto::avatarSizes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const std::optional<QByteArray> avatar = ProfileEditor::resizedAvatar(bytes);
    QVERIFY(avatar);
    // Checked for every row, so PNG, GIF, HEIC and AVIF input must come out as JPEG too.
    QVERIFY(avatar->startsWith("\xff\xd8\xff")); // JPEG
    QCOMPARE(decoded(*avatar).size(), size);
}

void TestPhoto::avatarIsAlwaysAFreshJpeg() {
    // A JPEG that needs no scaling is still drawn and encoded again (no EXIF survives).
    const QByteArray sideways = sidewaysJpeg(40, 20);
    const std::optional<QByteArray> upright = ProfileEditor::resizedAvatar(sideways);
    QVERIFY(upright);
    QVERIFY(*upright != sideways);
    // The turn is now in the pixels. An orientation tag left behind would make viewers turn the
    // picture a second time.
    QVERIFY(!upright->contains("Exif"));
    QCOMPARE(decoded(*upright).size(), QSize(20, 40));
    // Transparency turns white, never black.
    const std::optional<QByteArray> clear = ProfileEditor::resizedAvatar(png(10, 10, QColor(0, 0, 0, 0)));
    QVERIFY(clear);
    // JPEG has no alpha channel, and these transparent pixels are black underneath, so merely
    // dropping the alpha would give a lightness near 0. The limit of 240 leaves room for encoding
    // loss.
    const QColor pixel = decoded(*clear).pixelColor(5, 5);
    QVERIFY2(pixel.lightness() > 240, qPrintable(pixel.name()));
    const std::optional<QByteArray> clearAvif =
        ProfileEditor::resizedAvatar(heifPicture(heif_compression_AV1, 64, 48, true));
    QVERIFY(clearAvif);
    const QColor avifPixel = decoded(*clearAvif).pixelColor(30, 20);
    QVERIFY2(avifPixel.lightness() > 240, qPrintable(avifPixel.name()));
}

void TestPhoto::avatarRefusesWhatIsNoPhoto_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("plain words");
    QTest::newRow("svg") << svg();
}

// Refusal is an empty optional here, not an exception, so no checkFailure is needed.
void TestPhoto::avatarRefusesWhatIsNoPhoto() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!ProfileEditor::resizedAvatar(bytes));
}

QTEST_MAIN(TestPhoto)
#include "tst_profilephoto.moc"
