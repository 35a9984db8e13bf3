// The app's file dialog where no desktop portal runs (Qt's own dialog), opened over the real main
// window in both appearances: a Save button for saving, a readable path bar, whole filters.
#include "app/PallixApp.h"
#include "controls/qml/Theme.h"

#include "TestKit.h"
#include "ViewDriver.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>
#include <QtTest>
#include <cmath>

#include <memory>

using namespace pallix;

namespace {

// The open fallback dialog's frame: the overlay's popup that holds the dialog's file list.
QQuickItem* openDialog(QQuickWindow* window) {
    // Without an open dialog there is no such list and the result is null, which the test also
    // takes as the sign that the dialog has closed.
    QQuickItem* list = testkit::findItem(window->contentItem(), QStringLiteral("fileDialogListView"));
    return list ? list->parentItem() : nullptr;
}

// Matches the C++ class name, subclasses included, so Qt's private control classes can be found
// without their headers. Hidden items are left out.
QList<QQuickItem*> itemsOf(QQuickItem* root, const char* className) {
    return testkit::itemsWhere(
        root, [&](QQuickItem* item) { return item->inherits(className) && item->isVisible(); });
}

double luminance(const QColor& color) {
    const auto channel = [](double c) {
        // Undoes the sRGB curve, so that the sum below is made of linear light. Its weights add up
        // to 1, which gives 0 for black and 1 for white.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter one goes on top, so the order of the arguments does not matter. Black on white
    // gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// One app and one main window serve all rows, while each row opens and closes its own dialogs over
// them.
class FileDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        // Must come before Main.qml is loaded, as the style cannot change once Qt Quick Controls
        // is in use.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        m_app = std::make_unique<PallixApp>();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Pallix/Main.qml")));
        // A failed load leaves this list empty, so the check also guards the call of first()
        // below.
        QCOMPARE(m_engine->rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase() {
        // The engine goes first: it owns the QML objects, the main window among them, and they
        // must not outlive the app they work with.
        m_engine.reset();
        m_app.reset();
    }

    // The theme instance lives on from row to row, so the dark row must not leave its choice
    // behind.
    void cleanup() { Theme::instance()->useAppearanceForThisRun(QStringLiteral("light")); }

    void fallbackDialogInTheAppsLook_data() {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void fallbackDialogInTheAppsLook() {
        QFETCH(QString, appearance);
        Theme::instance()->useAppearanceForThisRun(appearance);
        // A text of this length shows whole only if the filter box makes room for it. As the first
        // filter in the list, it is the one expected to be chosen.
        const QString filter = QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.tif *.tiff)");
        // One pass saves (fileMode 2) and one opens (0), each with a dialog of its own.
        for (const bool saving : {true, false}) {
            QQmlComponent component(m_engine.get());
            component.setData("import Pallix\nPallixFileDialog {}", QUrl());
            QVERIFY2(component.isReady(), qPrintable(component.errorString()));
            // The caller owns the created object, so it is deleted at the end of the pass. Initial
            // properties are set before the component completes, so the dialog has its window and
            // folder from the start.
            std::unique_ptr<QObject> dialog(component.createWithInitialProperties(
                {{QStringLiteral("parentWindow"), QVariant::fromValue(m_window)},
                 {QStringLiteral("fileMode"), saving ? 2 : 0},
                 {QStringLiteral("nameFilters"), QStringList{filter, QStringLiteral("All files (*)")}},
                 {QStringLiteral("currentFolder"), QUrl::fromLocalFile(m_dir.path())}}));
            QVERIFY2(dialog, qPrintable(component.errorString()));
            QMetaObject::invokeMethod(dialog.get(), "open");
            QQuickItem* frame = nullptr;
            QVERIFY(testkit::waitUntil([&] { return (frame = openDialog(m_window)) != nullptr; }, 5000));
            // Sizes are settled only after the polish step, and widths are measured below.
            QVERIFY(QQuickTest::qWaitForPolish(m_window));

            // The accepting button names what it does.
            QStringList buttons;
            // The folder buttons of the path bar are found here too, so the checks look for one
            // label and do not compare the whole list.
            for (QQuickItem* button : itemsOf(frame, "QQuickButton")) {
                buttons << button->property("text").toString();
            }
            QVERIFY2(buttons.contains(saving ? QStringLiteral("Save") : QStringLiteral("Open")),
                     qPrintable(buttons.join(u',')));
            QCOMPARE(buttons.contains(QStringLiteral("Open")), !saving);

            // The path bar's folder names stand out from the bar.
            const QList<QQuickItem*> bars = itemsOf(frame, "QQuickFolderBreadcrumbBar");
            QCOMPARE(bars.size(), 1);
            const QColor barColor =
                bars.first()->property("background").value<QQuickItem*>()->property("color").value<QColor>();
            // Counted because a path bar with no buttons would pass the loop without a single
            // check.
            int crumbs = 0;
            for (QQuickItem* crumb : itemsOf(bars.first(), "QQuickButton")) {
                auto* label = crumb->property("contentItem").value<QQuickItem*>();
                const QColor text = label->property("color").value<QColor>();
                // 4.5 is the WCAG AA minimum for text of normal size.
                QVERIFY2(contrast(text, barColor) >= 4.5,
                         qPrintable(text.name() + QStringLiteral(" on ") + barColor.name()));
                ++crumbs;
            }
            QVERIFY(crumbs > 0);

            // The chosen filter shows whole.
            const QList<QQuickItem*> boxes = itemsOf(frame, "QQuickComboBox");
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.first()->property("displayText").toString(), filter);
            auto* shown = boxes.first()->property("contentItem").value<QQuickItem*>();
            // The text has the width between its paddings: 300 wide with 10 on each side leaves
            // 280. The check allows half a unit more for rounding.
            const qreal room = shown->width() - shown->property("leftPadding").toReal() -
                               shown->property("rightPadding").toReal();
            QVERIFY2(shown->property("contentWidth").toReal() <= room + 0.5,
                     qPrintable(
                         QStringLiteral("%1 > %2").arg(shown->property("contentWidth").toReal()).arg(room)));
            // The filter must not get its room by making the dialog wider than the window.
            QVERIFY(frame->width() <= m_window->width());

            QMetaObject::invokeMethod(dialog.get(), "close");
            // Wait until this dialog is gone, or openDialog() would find it again in the next
            // pass.
            QVERIFY(testkit::waitUntil([&] { return openDialog(m_window) == nullptr; }, 5000));
        }
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PallixApp> m_app;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Belongs to the engine as its root object, so it ends with m_engine.
    QQuickWindow* m_window = nullptr;
};

QTEST_MAIN(FileDialogsTest)
#include "tst_filedialogs.moc"
