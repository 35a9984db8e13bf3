#pragma once

#include "model/User.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace pallix {

// A person as views pass it around: a map with the record's own keys.
QVariantMap userToVariant(const User& user);
std::optional<User> userFromVariant(const QVariant& value);

// What the profile card and a member row show of a person.
namespace UserCardText {
// "@username" for a person of this Space, the qualified id as it is for anyone else.
QString rowHandle(const User& user);
// The row's badge: "Bot", the server of a guest, "You", or nothing.
QString rowPill(const User& user, bool isSelf);
// "Online", "Last seen <relative>", "Offline" or "Status unavailable".
QString status(const User& user, std::optional<bool> presence, const std::optional<QString>& storeLastSeen,
               const QDateTime& now);
// The time now in the person's zone and the zone's identifier; nothing without a known zone.
std::optional<QString> localTime(const User& user, const QDateTime& now);
} // namespace UserCardText

// The profile card of one person: presence or last-seen status, badges, "Send message", when the
// member joined the room and the person's local time.
class UserCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QVariant user READ userValue WRITE setUserValue NOTIFY changed FINAL)
    // The member's joining time; undefined for cards opened outside a member list.
    Q_PROPERTY(QVariant joinedAt READ joinedAtValue WRITE setJoinedAtValue NOTIFY changed FINAL)
    Q_PROPERTY(QString displayLabel READ displayLabel NOTIFY changed FINAL)
    Q_PROPERTY(QString handle READ handle NOTIFY changed FINAL)
    Q_PROPERTY(QVariant presence READ presence NOTIFY changed FINAL)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed FINAL)
    Q_PROPERTY(QStringList badges READ badges NOTIFY changed FINAL)
    Q_PROPERTY(bool showsSendMessage READ showsSendMessage NOTIFY changed FINAL)
    Q_PROPERTY(QString joinedText READ joinedText NOTIFY changed FINAL)
    Q_PROPERTY(QString localTime READ localTimeText NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)

public:
    static inline const QString openFailedText = QStringLiteral("The conversation could not be opened.");

    explicit UserCardModel(QObject* parent = nullptr);

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QVariant userValue() const;
    void setUserValue(const QVariant& value);
    void setUser(const User& user);
    const User& user() const { return m_user; }
    QVariant joinedAtValue() const { return m_joinedAt ? QVariant(*m_joinedAt) : QVariant(); }
    void setJoinedAtValue(const QVariant& value);

    bool isSelf() const;
    QString displayLabel() const { return m_user.displayLabel(); }
    QString handle() const { return QLatin1Char('@') + m_user.qualified_id; }
    std::optional<bool> presenceStatus() const;
    QVariant presence() const;
    QString statusText() const;
    QStringList badges() const;
    bool showsSendMessage() const { return !m_user.is_bot; }
    QString joinedText() const;
    QString localTimeText() const;
    bool busy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }

    // Opens (or creates) the direct conversation with the person, then asks to close the card.
    Q_INVOKABLE void sendMessage();

signals:
    void storeChanged();
    void changed();
    void busyChanged();
    void errorChanged();
    void dismissRequested();

private:
    QCoro::Task<void> runSendMessage(User user);
    QDateTime now() const;

    QPointer<PallixStore> m_store;
    User m_user;
    std::optional<QString> m_joinedAt;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace pallix
