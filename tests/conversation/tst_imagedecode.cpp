// Attachment bytes decode to a bounded bitmap; bytes that are no image fail with the text the
// inline view shows.
#include "client/ApiError.h"
#include "client/ErrorText.h"
#include "conversation/ImageDecode.h"
#include "settings/ProfileEditor.h"

#include "TestKit.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTest>

using namespace pallix;

namespace {

// A picture of that size as stored; turned says the file asks to be shown a quarter turn round.
QByteArray encoded(const QSize& size, const char* format, bool turned = false) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (turned) {
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
    }
    writer.write(image);
    return bytes;
}

// A GIF whose logical screen is that size, with one pixel at its corner.
QByteArray gifWithScreen(int width, int height) {
    QByteArray bytes("GIF89a");
    for (const int side : {width, height}) {
        bytes += char(side & 0xff);
        bytes += char(side >> 8);
    }
    // A black and white palette, then one 1x1 frame at (0, 0) and the end.
    return bytes + QByteArray::fromHex("800000000000ffffff2c00000000010001000002024401003b");
}

// Throws the decode failure the inline view shows, as the attachment decoder does.
void expectRefused(const QByteArray& bytes) {
    try {
        decodeAttachmentImage(bytes, 1200);
        QFAIL("decoded");
    } catch (const PallixAPIError& error) {
        QCOMPARE(error.code, QString("invalid_image"));
        QCOMPARE(errorMessage(error, "fallback"), QString("This image could not be displayed."));
    }
}

} // namespace

class TestImageDecode : public QObject {
    Q_OBJECT
private slots:
    void bounded_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("landscape above the limit") << QSize(3000, 1500) << 1200 << QSize(1200, 600);
        QTest::newRow("portrait above the limit") << QSize(500, 5000) << 4096 << QSize(409, 4096);
        QTest::newRow("small stays") << QSize(300, 200) << 1200 << QSize(300, 200);
        QTest::newRow("no limit") << QSize(3000, 1500) << 0 << QSize(3000, 1500);
    }
    void bounded() {
        QFETCH(QSize, source);
        QFETCH(int, limit);
        QFETCH(QSize, decoded);
        QCOMPARE(decodeAttachmentImage(encoded(source, "PNG"), limit).size(), decoded);
        QCOMPARE(decodeImage(encoded(source, "JPG"), limit).size(), decoded);
    }

    // A photo stored on its side is bounded as it is shown, not as it is stored.
    void turnedPhoto() {
        QCOMPARE(decodeImage(encoded(QSize(3000, 1500), "JPG", true), 1200).size(), QSize(600, 1200));
        QCOMPARE(decodeImage(encoded(QSize(3000, 1500), "JPG", true)).size(), QSize(1500, 3000));
    }

    // Qt's GIF reader may report a size other than the screen it decodes; the bound holds anyway.
    void gifBoundedByItsScreen() {
        QCOMPARE(decodeImage(gifWithScreen(1, 9217), 64).size(), QSize(1, 64));
        QCOMPARE(decodeImage(gifWithScreen(3000, 20), 1200).size(), QSize(1200, 8));
    }

    void notAnImage() {
        QVERIFY(decodeImage("just some text", 1200).isNull());
        QVERIFY(decodeImage(QByteArray(), 1200).isNull());
        try {
            decodeAttachmentImage("just some text", 1200);
            QFAIL("no error");
        } catch (const PallixAPIError& error) {
            QCOMPARE(error.status, qint64(0));
            QCOMPARE(error.code, QString("invalid_image"));
            QCOMPARE(errorMessage(error, "fallback"), QString("This image could not be displayed."));
        }
    }

    // A few bytes that declare a huge picture are refused before decoding, whichever way the image
    // is asked for; Qt's GIF reader would spend seconds on every such screen.
    void pixelBudget_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("refused");
        QFile found(testkit::sourceDir() + "/fuzz/corpus/images/gif-screen-of-63745x513");
        QVERIFY(found.open(QIODevice::ReadOnly));
        QTest::newRow("fuzzer's GIF, screen 63745x513 in 43 bytes") << found.readAll() << true;
        QTest::newRow("GIF screen just past 4K") << gifWithScreen(4096, 2049) << true;
        QTest::newRow("GIF screen of 40x30") << gifWithScreen(40, 30) << false;
    }
    void pixelBudget() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, refused);
        if (!refused) {
            QCOMPARE(decodeImage(bytes).size(), QSize(40, 30));
            QVERIFY(ProfileEditor::resizedAvatar(bytes));
            return;
        }
        QVERIFY(decodeImage(bytes).isNull());
        QVERIFY(decodeImage(bytes, 64).isNull());
        expectRefused(bytes);
        QVERIFY(!ProfileEditor::resizedAvatar(bytes));
    }
};

QTEST_GUILESS_MAIN(TestImageDecode)
#include "tst_imagedecode.moc"
