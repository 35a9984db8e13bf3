#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication::setOrganizationName(QStringLiteral("pallix"));
    QGuiApplication::setApplicationName(QStringLiteral("Pallix"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pallix.ferno.app.Pallix"));
    QGuiApplication app(argc, argv);

    const QDir fonts(QStringLiteral(":/qt/qml/Pallix/fonts"));
    const QStringList fontFiles = fonts.entryList({QStringLiteral("*.ttf")});
    if (fontFiles.isEmpty()) {
        std::fprintf(stderr, "pallix: the app font is missing from the resources\n");
    }
    for (const QString& name : fontFiles) {
        if (QFontDatabase::addApplicationFont(fonts.filePath(name)) < 0) {
            std::fprintf(stderr, "pallix: could not register the font %s\n", qPrintable(name));
        }
    }
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, []() { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Pallix/Main.qml")));
    return app.exec();
}
