#pragma once

#include "accounts/AccountStore.h"
#include "store/Store.h"
#include "store/StoreLinks.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cmath>
#include <optional>

namespace pallix {

// The Spaces panel: the signed-in Spaces (the active one, then the others in their saved order),
// switching the active Space, adding one, and removing one from this device. Every change goes
// through the account store, the Space store and the push service; the panel keeps only which
// removal runs and which one waits for confirmation.
class SpacesPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::StorePushService* push READ push WRITE setPush NOTIFY pushChanged FINAL)
    // {id, name, serverID, username, logoURL} of the active Space, or null.
    Q_PROPERTY(QVariant activeSpace READ activeSpace NOTIFY spacesChanged FINAL)
    // The other signed-in Spaces, in saved order, as the same maps.
    Q_PROPERTY(QVariantList otherSpaces READ otherSpaces NOTIFY spacesChanged FINAL)
    Q_PROPERTY(QString removingSpaceID READ removingSpaceIDText NOTIFY removingSpaceIDChanged FINAL)
    // The Space waiting for the removal confirmation, or null.
    Q_PROPERTY(QVariant spaceToRemove READ spaceToRemoveValue NOTIFY spaceToRemoveChanged FINAL)
    Q_PROPERTY(QString removalTitle READ removalTitle NOTIFY spaceToRemoveChanged FINAL)
    Q_PROPERTY(bool switching READ switching NOTIFY busyChanged FINAL)
    // A switch or a removal runs: the rows and "Add space" are off.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)

public:
    static inline const QString switchFailedText = QStringLiteral("Could not switch to this Space.");

    explicit SpacesPanel(QObject* parent = nullptr);

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    StorePushService* push() const { return m_push; }
    void setPush(StorePushService* push);

    QVariant activeSpace() const;
    QVariantList otherSpaces() const;
    QList<StoredAccount> otherAccounts() const;
    std::optional<QString> removingSpaceID() const { return m_removingSpaceID; }
    QString removingSpaceIDText() const { return m_removingSpaceID.value_or(QString()); }
    const std::optional<StoredAccount>& spaceToRemove() const { return m_spaceToRemove; }
    QVariant spaceToRemoveValue() const;
    QString removalTitle() const;
    bool switching() const { return m_accounts && m_accounts->isSwitchingAccount(); }
    bool busy() const { return switching() || m_removingSpaceID.has_value(); }

    // A row's action: closes for the active Space, switches to any other.
    Q_INVOKABLE void select(const QString& accountID);
    // "Add space": the sign-in screen for another Space, the signed-in ones kept.
    Q_INVOKABLE void addSpace();
    // A row's remove button: asks for confirmation.
    Q_INVOKABLE void askRemoval(const QString& accountID);
    Q_INVOKABLE void cancelRemoval();
    // The confirmation's destructive button.
    Q_INVOKABLE void confirmRemoval();
    // Whether a finished drag closes the panel: more than 70 points towards the leading edge and
    // mostly sideways.
    Q_INVOKABLE static bool swipeCloses(qreal dx, qreal dy) {
        return dx < -70 && std::abs(dx) > 1.5 * std::abs(dy);
    }

signals:
    void accountsChanged();
    void storeChanged();
    void pushChanged();
    void spacesChanged();
    void removingSpaceIDChanged();
    void spaceToRemoveChanged();
    void busyChanged();
    void closeRequested();

private:
    static QCoro::Task<void> switchTo(QPointer<SpacesPanel> self, QPointer<AccountStore> accounts,
                                      QPointer<PallixStore> store, QPointer<StorePushService> push,
                                      StoredAccount account);
    static QCoro::Task<void> remove(QPointer<SpacesPanel> self, QPointer<PallixStore> store,
                                    QPointer<StorePushService> push, StoredAccount account);
    std::optional<StoredAccount> signedIn(const QString& accountID) const;
    void setRemovingSpaceID(std::optional<QString> id);
    void setSpaceToRemove(std::optional<StoredAccount> account);

    QPointer<AccountStore> m_accounts;
    QPointer<PallixStore> m_store;
    QPointer<StorePushService> m_push;
    std::optional<QString> m_removingSpaceID;
    std::optional<StoredAccount> m_spaceToRemove;
};

} // namespace pallix
