/*
 * Checks shadows against reference images made on the spot, so no stored pictures are needed. One
 * group shows SoftShadow items in a real window, grabs it and compares the pixels with
 * SoftShadow::shadowImage painted on white. Another compares the unblurred shape with QPainter's
 * rounded rectangle, and the last looks at how the stretchable patch is sized and reused. The
 * window tests rest on shadowImage being right, and it is only the shape that is checked
 * independently.
 */
#include "app/qml/SoftShadow.h"

#include <QtTest>

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <QtQml/qqmlextensionplugin.h>

// Plugins linked in statically have to be named, or the linker may leave them out and "import
// Pallix" would fail in the components below.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;

namespace {

// The largest difference of one channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    // The loops run over the size of the first image, so the second must be at least as large.
    // Both should have the same pixel format, since channels are compared as stored.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

} // namespace

class SoftShadowTest : public QObject {
    Q_OBJECT

private slots:
    void stretchedPatchDrawsTheWholeBlur_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("blur");
        QTest::newRow("panel") << QSize(420, 300) << 16.0 << 10.0;
        QTest::newRow("pill, too low to stretch down") << QSize(230, 72) << 22.0 << 14.0;
        QTest::newRow("avatar, too small to stretch") << QSize(50, 50) << 18.0 << 7.0;
        QTest::newRow("square corners") << QSize(160, 120) << 0.0 << 5.0;
    }

    // Drawn on a white window, the shadow matches the whole image blurred in one piece.
    void stretchedPatchDrawsTheWholeBlur() {
        QFETCH(QSize, size);
        QFETCH(qreal, radius);
        QFETCH(qreal, blur);
        const QColor color(20, 58, 90, 110);

        // Declared before the root object, so it is destroyed after it: a QML engine must outlive
        // the objects it created.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // HexArgb keeps the alpha, which a plain colour name would lose: (20, 58, 90, 110) becomes
        // "#6e143a5a". The anchors make the shadow exactly as large as the window, so the whole
        // grab can be compared.
        component.setData(QStringLiteral("import QtQuick\nimport Pallix\nWindow { color: \"white\"; "
                                         "width: %1; height: %2; visible: true\n"
                                         "SoftShadow { objectName: \"shadow\"; anchors.fill: parent; "
                                         "cornerRadius: %3; blur: %4; color: \"%5\" } }")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(radius)
                              .arg(blur)
                              .arg(color.name(QColor::HexArgb))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        // Nothing can be grabbed reliably until the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // On a scaled screen the window grabs in device pixels, and so is the shadow drawn.
        const qreal ratio = window->effectiveDevicePixelRatio();
        const QSize pixels(qRound(size.width() * ratio), qRound(size.height() * ratio));
        const QImage shown = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown.size(), pixels);

        QImage expected(pixels, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            // Radius and blur scale with the size. At a ratio of 2 the panel is 840 by 600 pixels
            // with a radius of 32 and a blur of 20.
            painter.drawImage(0, 0, SoftShadow::shadowImage(pixels, radius * ratio, blur * ratio, color));
        }
        // Three levels out of 255 leave room for rounding in scaling and blending, not for a
        // visible seam.
        QCOMPARE_LE(largestDifference(shown, expected.convertToFormat(QImage::Format_ARGB32)), 3);
    }

    void shapeMatchesTheRoundedRectanglePainted_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("inset");
        QTest::newRow("card") << QSize(125, 97) << 16.0 << 10.0;
        // The inset leaves a square of 50 - 14 = 36, so the radius of 40 is cut to 18 and the
        // shape is a circle.
        QTest::newRow("circle, radius past half the side") << QSize(50, 50) << 40.0 << 7.0;
        // An inset of 4.5 ends in the middle of a pixel, so the edge pixels are half covered: an
        // alpha of about 100 out of 200.
        QTest::newRow("square corners, fractional inset") << QSize(64, 40) << 0.0 << 4.5;
        // Here 20 - 24 = -4, so no shape is left and the image must be fully transparent, though
        // still of the size asked for.
        QTest::newRow("nothing left inside the inset") << QSize(20, 20) << 4.0 << 12.0;
    }

    // The shape under the blur is the antialiased rounded rectangle QPainter draws, to within how
    // coverage is rounded along the curves: a shape a pixel off differs by the colour's whole alpha
    // along an edge.
    void shapeMatchesTheRoundedRectanglePainted() {
        QFETCH(QSize, size);
        QFETCH(qreal, radius);
        QFETCH(qreal, inset);
        const QColor color(20, 58, 90, 200);

        QImage painted(size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            const QRectF shape = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(inset, inset, -inset, -inset);
            // The rectangle is invalid once the inset has used up a side; the reference then stays
            // transparent.
            if (shape.isValid()) {
                const qreal r = std::min({radius, shape.width() / 2, shape.height() / 2});
                painter.drawRoundedRect(shape, r, r);
            }
        }
        const QImage shape = SoftShadow::shapeImage(size, radius, inset, color);
        QCOMPARE(shape.size(), size);
        QCOMPARE(shape.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE_LE(largestDifference(shape, painted), 32);
        // Inside and outside agree exactly; only edge pixels may differ at all, and little.
        qint64 total = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                total += std::abs(qAlpha(shape.pixel(x, y)) - qAlpha(painted.pixel(x, y)));
            }
        }
        // Width plus height is half the outline's length, so this limits the average error along
        // the edge, where the check above limits a single pixel. For the 125 by 97 card the
        // divisor is 222, and a total of 3552 gives exactly 16.
        QCOMPARE_LE(total / std::max(1, size.width() + size.height()), 16);
    }

    // A shadow whose colour changes while it is shown (an avatar's, when its row shows another
    // person) draws the new colour among shadows that keep theirs. Its old texture went while the
    // renderer still compared its pieces with it.
    void changedColourIsDrawnAmongUnchangedShadows() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pallix\nWindow { color: \"white\"; width: 200; height: 50; "
                          "visible: true\n"
                          "Repeater { model: 4; SoftShadow { objectName: \"shadow\" + index; x: index * 50; "
                          "width: 40; height: 40; cornerRadius: 14; blur: 5; color: \"#6e143a5a\" } } }",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The image is not needed; grabbing renders a frame with the old colour, so that its
        // textures exist before the colour changes.
        window->grabWindow();

        QQuickItem* changedShadow = nullptr;
        // A Repeater places its items beside itself in its parent, so the shadows are found among
        // the children of the content item.
        for (QQuickItem* item : window->contentItem()->childItems()) {
            if (item->objectName() == QLatin1String("shadow1")) {
                changedShadow = item;
            }
        }
        QVERIFY(changedShadow);
        const QColor changed(90, 20, 40, 160);
        changedShadow->setProperty("color", changed);
        const qreal ratio = window->effectiveDevicePixelRatio();
        const QSize pixels(qRound(40 * ratio), qRound(40 * ratio));
        const QImage shown = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
        QImage expected(pixels, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.drawImage(0, 0, SoftShadow::shadowImage(pixels, 14 * ratio, 5 * ratio, changed));
        }
        // Shadow 1 starts at x = 50 and is 40 wide, so at a ratio of 1 the area is (50, 0) to 40
        // by 40, clear of its neighbours.
        QCOMPARE_LE(largestDifference(shown.copy(QRect(QPoint(qRound(50 * ratio), 0), pixels)),
                                      expected.convertToFormat(QImage::Format_ARGB32)),
                    3);
    }

    void patchIsSmallAndShared() {
        // The two differ only in size, while radius, blur and colour agree. Size must not affect
        // the patch, or each new item size would need an image of its own.
        const SoftShadow::Patch large = SoftShadow::ninePatch({900, 700}, 16, 10, Qt::black);
        const SoftShadow::Patch other = SoftShadow::ninePatch({300, 200}, 16, 10, Qt::black);
        // Two margins hold the corners and the blur, and the one pixel between them is what gets
        // stretched: a margin of 59 would make the image 119 pixels wide.
        QCOMPARE(large.image.size(), QSize(2 * large.margin + 1, 2 * large.margin + 1));
        QVERIFY(large.margin < 60);
        // Equal cache keys mean that both share the same image data, not just that the pixels look
        // alike.
        QCOMPARE(large.image.cacheKey(), other.image.cacheKey());
    }
};

QTEST_MAIN(SoftShadowTest)
#include "tst_softshadow.moc"
