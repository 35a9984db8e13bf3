#pragma once

#include "model/Member.h"
#include "rooms/PeopleSearch.h"
#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>

#include <qcoro/qcorotask.h>

namespace pallix {

// "user@server" when the text names a person of another server, else nothing: exactly one "@"
// between two non-empty parts, and a server other than the active Space's own.
std::optional<QString> remoteQualifiedID(const QString& trimmedQuery,
                                         const std::optional<QString>& ownServerID);

// The add-people sheet: the Space's directory without the room's members and disabled accounts,
// a row for a person of another server, and adds that reload the room's members.
class AddPeopleModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY storeChanged FINAL)
    // The sheet is on screen: only then does the directory search run.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(QString remoteID READ remoteIDText NOTIFY queryChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString addingID READ addingIDText NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged FINAL)
    Q_PROPERTY(int count READ count NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged FINAL)

public:
    enum Role {
        UserIDRole = Qt::UserRole + 1, // the person's id, the row's identity
        UserRole,                      // the person, as a map with the record's keys
        DisplayLabelRole,              // the trimmed display name, else the user name
        HandleRole,                    // "@" and the user name
    };

    static constexpr qint64 searchDelayMs = PeopleSearch::delayMs;
    static inline const QString loadFailedText = QStringLiteral("The directory could not be loaded.");

    explicit AddPeopleModel(QObject* parent = nullptr);
    ~AddPeopleModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    bool active() const { return m_active; }
    void setActive(bool active);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    std::optional<QString> remoteID() const;
    QString remoteIDText() const { return remoteID().value_or(QString()); }
    bool isLoading() const { return m_isLoading; }
    QString addingIDText() const { return m_addingID.value_or(QString()); }
    QString errorText() const { return m_error.value_or(QString()); }
    int count() const { return int(m_candidates.size()); }
    QList<User> candidates() const { return m_candidates; }
    QString emptyText() const;

    Q_INVOKABLE void add(const QString& userID);
    Q_INVOKABLE void addRemote();

signals:
    void storeChanged();
    void activeChanged();
    void queryChanged();
    void stateChanged();

private:
    void refreshCandidates();
    void setError(std::optional<QString> error);
    // Searches the trimmed query after the typing delay, unless that search already runs.
    void restartSearch();
    static QCoro::Task<void> runAdd(QPointer<AddPeopleModel> self, QString roomID, QString addingID,
                                    bool remote, QString name);

    QPointer<PallixStore> m_store;
    QString m_roomID;
    QString m_query;
    QList<User> m_users;
    QList<User> m_candidates;
    bool m_isLoading = true;
    std::optional<QString> m_addingID;
    std::optional<QString> m_error;
    bool m_active = false;
    PeopleSearch m_search;
    bool m_asking = false; // the running search's request is out
};

} // namespace pallix
