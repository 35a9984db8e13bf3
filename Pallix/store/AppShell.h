#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace pallix {

class AccountStore;
class PallixStore;
class StorePushService;

// What the views ask of the application around them: its long-lived objects, the hold of the
// enrolment screen and the routing of the app's own links. The shell implements it and hands it
// to the views, which so build on it without knowing the shell.
class AppShell : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual AccountStore* accounts() const = 0;
    virtual PallixStore* store() const = 0;
    virtual StorePushService* push() const = 0;

    // What follows turning on a second factor the Space requires: the Space loads, then
    // notifications are asked for.
    virtual QCoro::Task<void> loadSignedInSession() = 0;
    // Keeps the enrolment screen up for that account until released, so its recovery codes stay
    // readable; another active account ends the hold.
    virtual void holdEnrollment(const QString& accountID) = 0;
    virtual void releaseEnrollment() = 0;
    virtual bool isHoldingEnrollment() const = 0;
    // A link of the app's own scheme, followed like one the desktop hands over.
    virtual void openAppLink(const QString& url) = 0;

signals:
    // The main window's content changed, and with it perhaps the enrolment hold.
    void contentChanged();
};

} // namespace pallix
