#pragma once

#include "accounts/AccountStore.h"
#include "store/StoreLinks.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace pallix {

// The notification detail level of the active Space on this computer ("clean" or "informational"):
// read from the stored preview binding, changed through the push service, which asks the Space.
class PushDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(pallix::StorePushService* push READ push WRITE setPush NOTIFY pushChanged FINAL)
    Q_PROPERTY(QString level READ level NOTIFY levelChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)

public:
    static inline const QString fallback = QStringLiteral("Could not change notification details.");

    explicit PushDetailModel(QObject* parent = nullptr);

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    StorePushService* push() const { return m_push; }
    void setPush(StorePushService* push);

    QString level() const { return m_level; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }

    // Reads the level stored for the active account.
    Q_INVOKABLE void loadLevel();
    // The picker's choice; the level shown moves only once the Space has confirmed it.
    Q_INVOKABLE void changeLevel(const QString& level);

signals:
    void accountsChanged();
    void pushChanged();
    void levelChanged();
    void busyChanged();
    void errorChanged();

private:
    static QCoro::Task<void> change(QPointer<PushDetailModel> self, QPointer<StorePushService> push,
                                    QString level);
    void setBusy(bool busy);
    void setError(const QString& error);

    QPointer<AccountStore> m_accounts;
    QPointer<StorePushService> m_push;
    QMetaObject::Connection m_accountConnection;
    QString m_level = QStringLiteral("clean");
    bool m_busy = false;
    QString m_error;
};

} // namespace pallix
