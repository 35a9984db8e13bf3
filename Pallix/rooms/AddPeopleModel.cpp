/*
 * Lists the people who can be added to a room and carries out the adds. Search results land in
 * m_users, and refreshCandidates derives the visible rows from them and the store's members, so a
 * change of members or room needs no new request. Store, query and activity changes go through
 * restartSearch, which does nothing but cancel while the model is inactive or has no store. An add
 * is a detached coroutine, and m_addingID admits one at a time. On success it clears the query,
 * which brings back the unfiltered list.
 */
#include "rooms/AddPeopleModel.h"
#include "store/ViewInputs.h"

#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/SpaceRequests.h"
#include "rooms/UserCardModel.h"

#include <QSet>

namespace pallix {

std::optional<QString> remoteQualifiedID(const QString& trimmedQuery,
                                         const std::optional<QString>& ownServerID) {
    // With own server "home", "ann@away" is returned whole, while "ann@home", "ann", "@away" and
    // "a@b@c" give nothing. An unknown own server excludes no one.
    const QStringList parts = trimmedQuery.split(QLatin1Char('@'));
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty()) {
        return std::nullopt;
    }
    if (ownServerID && parts[1] == *ownServerID) {
        return std::nullopt;
    }
    return trimmedQuery;
}

AddPeopleModel::AddPeopleModel(QObject* parent)
    : QAbstractListModel(parent) {}

AddPeopleModel::~AddPeopleModel() = default;

int AddPeopleModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_candidates.size());
}

QVariant AddPeopleModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_candidates.size()) {
        return {};
    }
    const User& user = m_candidates[index.row()];
    switch (role) {
    case UserIDRole:
        return user.id;
    case UserRole:
        return userToVariant(user);
    case DisplayLabelRole:
        return user.displayLabel();
    case HandleRole:
        return QLatin1Char('@') + user.username;
    default:
        return {};
    }
}

QHash<int, QByteArray> AddPeopleModel::roleNames() const {
    return {{UserIDRole, "userID"},
            {UserRole, "user"},
            {DisplayLabelRole, "displayLabel"},
            {HandleRole, "handle"}};
}

void AddPeopleModel::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        connect(m_store, &PallixStore::membersChanged, this, [this](const QString& roomID) {
            // The signal reports any room, but the rows depend on the members of this one alone.
            if (roomID == m_roomID) {
                refreshCandidates();
            }
        });
    }
    emit storeChanged();
    refreshCandidates();
    restartSearch();
}

void AddPeopleModel::setRoomID(const QString& roomID) {
    if (m_roomID == roomID) {
        return;
    }
    m_roomID = roomID;
    // The roomID property shares the store's notify signal, so this is what tells bindings that
    // the room changed.
    emit storeChanged();
    refreshCandidates();
}

void AddPeopleModel::setQuery(const QString& query) {
    if (m_query == query) {
        return;
    }
    // The search uses the trimmed text: going from "ann" to "ann " updates the field but starts no
    // new request.
    const bool searchChanged = m_query.trimmed() != query.trimmed();
    m_query = query;
    emit queryChanged();
    if (searchChanged) {
        restartSearch();
    }
}

void AddPeopleModel::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    emit activeChanged();
    restartSearch();
}

std::optional<QString> AddPeopleModel::remoteID() const {
    std::optional<QString> ownServer;
    if (m_store) {
        // The account's id is the user's id, "@" and the Space's server.
        if (const std::optional<ActiveAccount> account = m_store->accounts().activeAccount()) {
            // Takes the part after the last "@": "u1@home" gives "home".
            ownServer = account->id.section(QLatin1Char('@'), -1);
        }
    }
    return remoteQualifiedID(m_query.trimmed(), ownServer);
}

QString AddPeopleModel::emptyText() const {
    // While loading, an empty list says nothing yet about the result, so no text is shown.
    // m_isLoading starts out true, which also covers the time before the first search.
    if (m_isLoading || !m_candidates.isEmpty()) {
        return QString();
    }
    return m_query.trimmed().isEmpty() ? QStringLiteral("Everyone shown is already a member.")
                                       : QStringLiteral("Nobody matched that.");
}

// Rebuilds the rows from the last search result. A room with no known members filters out no one.
// The closing stateChanged also announces m_isLoading and m_error, which is why the search
// handlers set those fields first and then call this instead of emitting themselves.
void AddPeopleModel::refreshCandidates() {
    QSet<QString> memberIDs;
    if (m_store) {
        for (const RoomMember& member : m_store->membersByRoomID().value(m_roomID)) {
            memberIDs.insert(member.user.id);
        }
    }
    QList<User> candidates;
    for (const User& user : m_users) {
        if (!memberIDs.contains(user.id) && user.status != QLatin1String("disabled")) {
            candidates << user;
        }
    }
    beginResetModel();
    m_candidates = std::move(candidates);
    endResetModel();
    emit stateChanged();
}

void AddPeopleModel::setError(std::optional<QString> error) {
    m_error = std::move(error);
    emit stateChanged();
}

void AddPeopleModel::restartSearch() {
    if (!m_active || !m_store) {
        // Cancelling leaves m_users and the rows as they are, so the earlier list is still there
        // when the model becomes active again.
        m_search.cancel();
        return;
    }
    const QString query = m_query.trimmed();
    // Without a query the Space offers its own list.
    PeopleSearch::Request request{m_store->accounts().client(), &m_store->clock(),
                                  query.isEmpty() ? std::nullopt : std::optional<QString>(query),
                                  loadFailedText};
    // The three handlers mark the request going out, its result and its failure. m_asking is true
    // between the first and either of the others. A failure keeps m_users, so people found earlier
    // stay listed beside the error.
    PeopleSearch::Handlers handlers{
        [this] {
            m_asking = true;
            m_isLoading = true;
            setError(std::nullopt);
        },
        [this](QList<User> users) {
            m_asking = false;
            m_users = std::move(users);
            m_isLoading = false;
            refreshCandidates();
        },
        [this](QString text) {
            m_asking = false;
            m_error = std::move(text);
            m_isLoading = false;
            refreshCandidates();
        },
    };
    if (m_search.run(query, std::move(request), std::move(handlers)) && m_asking) {
        // The new search still waits out its delay: nothing is being asked for meanwhile.
        m_asking = false;
        m_isLoading = false;
        emit stateChanged();
    }
}

void AddPeopleModel::add(const QString& userID) {
    // An add in progress blocks further ones, local or remote.
    if (m_addingID || !m_store) {
        return;
    }
    for (const User& user : m_candidates) {
        if (user.id == userID) {
            // The id must belong to a visible row; an id that has since left the list is ignored.
            // The label is copied now because the rows may change before a failure has to be
            // reported.
            detach(runAdd(QPointer<AddPeopleModel>(this), m_roomID, user.id, false, user.displayLabel()),
                   "add person");
            return;
        }
    }
}

void AddPeopleModel::addRemote() {
    const std::optional<QString> qualified = remoteID();
    if (m_addingID || !m_store || !qualified) {
        return;
    }
    // No display name is known for a person of another server, so the qualified id also serves as
    // the name in the error line.
    detach(runAdd(QPointer<AddPeopleModel>(this), m_roomID, *qualified, true, *qualified),
           "add remote person");
}

QCoro::Task<void> AddPeopleModel::runAdd(QPointer<AddPeopleModel> self, QString roomID, QString addingID,
                                         bool remote, QString name) {
    // A QCoro task starts running at the call, so the id is set before add or addRemote returns
    // and their guard holds at once. For the same reason self is still valid here without a check.
    self->m_addingID = addingID;
    self->setError(std::nullopt);
    // Held separately from the model, so that the member reload below still happens if the model
    // goes away during the request.
    QPointer<PallixStore> store(self->m_store);
    PallixClient* client = store->accounts().client();
    std::exception_ptr failure;
    try {
        co_await requests::addMember(*client, roomID, addingID, remote);
    } catch (...) {
        failure = std::current_exception();
    }
    // The rows are filtered against the store's member records, so these are loaded again before
    // the add counts as finished.
    if (!failure && store) {
        co_await store->loadMembers(roomID);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // Written directly rather than through setError, since the stateChanged at the end
        // announces it together with the cleared id.
        self->m_error = errorMessage(failure, name + QStringLiteral(" could not be added."));
    } else {
        self->setQuery(QString());
    }
    self->m_addingID.reset();
    emit self->stateChanged();
}

} // namespace pallix
