#pragma once

#include "accounts/AccountStore.h"
#include "model/User.h"
#include "rooms/PeopleSearch.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

#include <optional>

namespace pallix {

// The "q" of a people search: the query trimmed, then one leading "@" dropped (only one, without a
// second trim). May be empty.
QString peopleSearchText(const QString& query);
// The people a direct conversation can be started with, in the Space's order: no disabled account
// ("disabled" exactly), no bot, not the signed-in user (when known).
QList<User> directCandidates(const QList<User>& users, const std::optional<User>& me);

// The new direct conversation sheet: searches the Space's people as the user types (each change
// waits 200 ms before it asks, so quick typing sends one request), lists them, and opens the
// conversation with the person picked. Rows are the people found.
class NewDirectConversation : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    // The sheet is on screen: only then does the search run.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(QString openingID READ openingIDText NOTIFY openingIDChanged FINAL)
    Q_PROPERTY(bool opening READ opening NOTIFY openingIDChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)

public:
    enum Role {
        UserIdRole = Qt::UserRole + 1, // the person's identifier
        UsernameRole,                  // the person's user name
        DisplayLabelRole,              // the trimmed display name, else the user name
        UserRole,                      // the person for the avatar: {id, username, display_name, avatar_url}
    };
    Q_ENUM(Role)

    static constexpr qint64 searchDelayMs = PeopleSearch::delayMs;
    static inline const QString searchFailedText = QStringLiteral("Could not load people. Try again.");
    static inline const QString openFailedText = QStringLiteral("Could not start this conversation.");

    explicit NewDirectConversation(QObject* parent = nullptr);
    ~NewDirectConversation() override;

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    bool active() const { return m_active; }
    void setActive(bool active);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool loading() const { return m_loading; }
    std::optional<QString> openingID() const { return m_openingID; }
    QString openingIDText() const { return m_openingID.value_or(QString()); }
    bool opening() const { return m_openingID.has_value(); }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    const QList<User>& users() const { return m_users; }
    int retryCount() const { return m_retry; }
    // The identity of the running search: "<account id>:<query>:<retry>".
    QString searchKey() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The notice's Retry: searches again with the same query.
    Q_INVOKABLE void retry();
    // Opens (or starts) the conversation with a listed person and asks to close.
    Q_INVOKABLE void open(const QString& userID);

signals:
    void storeChanged();
    void accountsChanged();
    void activeChanged();
    void queryChanged();
    void loadingChanged();
    void openingIDChanged();
    void errorChanged();
    void countChanged();
    void dismissRequested();

private:
    void restartSearch();
    static QCoro::Task<void> runOpen(QPointer<NewDirectConversation> self, QPointer<PallixStore> store,
                                     User user);
    std::optional<QString> accountID() const;
    void setUsers(QList<User> users);
    void setLoading(bool loading);
    void setOpeningID(std::optional<QString> id);
    void setError(std::optional<QString> text);

    QPointer<PallixStore> m_store;
    QPointer<AccountStore> m_accounts;
    bool m_active = false;
    QString m_query;
    QList<User> m_users;
    bool m_loading = true;
    std::optional<QString> m_openingID;
    std::optional<QString> m_error;
    int m_retry = 0;
    PeopleSearch m_search;
};

} // namespace pallix
