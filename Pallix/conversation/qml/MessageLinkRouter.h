#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace pallix {

class AppShell;

// What activating a link in message text does: a channel link opens its room, other links of
// the app's own scheme go to the app's link routing, web and mail addresses open in the system,
// anything else (files, other schemes, relative addresses) is ignored.
class MessageLinkRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit MessageLinkRouter(QObject* parent = nullptr)
        : QObject(parent) {}
    static MessageLinkRouter* create(QQmlEngine* qml, QJSEngine* js);

    // "channel", "app", "external" or "ignored": what was done with it. The shell opens the
    // channel and follows the app's own links; without one they go nowhere.
    Q_INVOKABLE QString open(const QString& address, pallix::AppShell* shell);
};

} // namespace pallix
