#pragma once

#include "accounts/AccountStore.h"
#include "model/Room.h"
#include "store/Store.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QPointer>
#include <QString>

#include <optional>

namespace pallix {

// The channels the directory offers: channels the user belongs to, and public channels that are
// not archived; sorted stably by display title with the locale's case-insensitive comparison.
QList<Room> directoryChannels(const QList<Room>& rooms, const QCollator& collator);
// The collator of that order for the current locale.
QCollator directoryCollator();
// Whether a channel shown with `title` matches the query: the trimmed, lowercased query as a
// substring of "title slug topic", lowercased. An empty query matches everything.
bool matchesDirectoryQuery(const QString& title, const Room& room, const QString& query);
// "1 member", else the count (0 when absent) and " members".
QString memberCountText(const std::optional<qint64>& count);
// "Channels in <Space> you can open or join"; "this Space" without an account.
QString directorySubtitle(const std::optional<StoredAccount>& account);

// The channel directory: the store's channels, searched as the user types, with opening a channel
// the user belongs to and joining a public one. Rows follow the store; nothing is loaded here.
class ChannelDirectory : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(QString joiningID READ joiningIDText NOTIFY joiningIDChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged FINAL)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
    // The empty state's description for the query as typed.
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY queryChanged FINAL)

public:
    enum Role {
        RoomIdRole = Qt::UserRole + 1, // the channel's identifier
        TitleRole,                     // the title the store shows for it
        TopicRole,                     // the trimmed topic, empty when blank
        IsMemberRole,                  // the user belongs to it: it opens, it has no Join
        MemberCountTextRole,           // "1 member", "12 members"
        JoiningRole,                   // this row's join runs
        JoinDisabledRole,              // another row's join runs
        SymbolRole,                    // the room's own symbol: "number" when public, "lock" otherwise
    };
    Q_ENUM(Role)

    static inline const QString joinFailedText = QStringLiteral("The channel could not be joined.");

    explicit ChannelDirectory(QObject* parent = nullptr);

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    std::optional<QString> joiningID() const { return m_joiningID; }
    QString joiningIDText() const { return m_joiningID.value_or(QString()); }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString subtitle() const;
    QString emptyDescription() const;
    const QList<Room>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Opens a channel the user belongs to and asks to close; nothing for any other.
    Q_INVOKABLE void open(const QString& roomID);
    // Joins the channel; the store selects it. Closes on success, shows the failure otherwise.
    Q_INVOKABLE void join(const QString& roomID);

signals:
    void storeChanged();
    void accountsChanged();
    void queryChanged();
    void joiningIDChanged();
    void errorChanged();
    void subtitleChanged();
    void countChanged();
    void dismissRequested();

private:
    static QCoro::Task<void> runJoin(QPointer<ChannelDirectory> self, QPointer<PallixStore> store, Room room);
    void rebuild();
    void setJoiningID(std::optional<QString> id);
    void setError(std::optional<QString> text);

    QPointer<PallixStore> m_store;
    QPointer<AccountStore> m_accounts;
    QString m_query;
    std::optional<QString> m_joiningID;
    std::optional<QString> m_error;
    QList<Room> m_rows;
    QStringList m_titles;
};

} // namespace pallix
