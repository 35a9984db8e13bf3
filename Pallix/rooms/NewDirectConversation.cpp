/*
 * Backs a list of people with whom a direct conversation can be started. Changes to the inputs
 * lead to restartSearch, which hands PeopleSearch a request under a key; its handlers later fill
 * the rows or set the error text. Opening is a separate path: open() finds the person among the
 * rows and starts runOpen, a coroutine that waits on the store and then asks the view to close.
 * Both paths can outlast the state they began in, so each checks it again before it writes a
 * result.
 */
#include "rooms/NewDirectConversation.h"
#include "store/ViewInputs.h"

#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/SpaceRequests.h"
#include "common/Avatar.h"

namespace pallix {

QString peopleSearchText(const QString& query) {
    QString text = query.trimmed();
    // "  @ana " gives "ana", "@@ana" gives "@ana", and "@ ana" keeps its inner space as " ana".
    if (text.startsWith(QLatin1Char('@'))) {
        text.remove(0, 1);
    }
    return text;
}

QList<User> directCandidates(const QList<User>& users, const std::optional<User>& me) {
    QList<User> kept;
    for (const User& user : users) {
        // With no known user the last test is skipped, so the signed-in person can then appear in
        // the list.
        if (user.status == QLatin1String("disabled") || user.is_bot || (me && user.id == me->id)) {
            continue;
        }
        kept.append(user);
    }
    return kept;
}

NewDirectConversation::NewDirectConversation(QObject* parent)
    : QAbstractListModel(parent) {}

NewDirectConversation::~NewDirectConversation() {
    // The search handlers capture this, so the run must not outlive the object.
    m_search.cancel();
}

void NewDirectConversation::setStore(PallixStore* store) {
    if (m_store == store) {
        return;
    }
    m_store = store;
    emit storeChanged();
    restartSearch();
}

void NewDirectConversation::setAccounts(AccountStore* accounts) {
    if (!followAccountStore(this, m_accounts, accounts, &NewDirectConversation::restartSearch)) {
        return;
    }
    emit accountsChanged();
    restartSearch();
}

void NewDirectConversation::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    emit activeChanged();
    restartSearch();
}

void NewDirectConversation::setQuery(const QString& query) {
    if (m_query == query) {
        return;
    }
    m_query = query;
    emit queryChanged();
    restartSearch();
}

std::optional<QString> NewDirectConversation::accountID() const {
    if (!m_accounts || !m_accounts->account()) {
        return std::nullopt;
    }
    return m_accounts->account()->id;
}

QString NewDirectConversation::searchKey() const {
    // Account "u1" with query "ana" gives "u1:ana:0", and "u1:ana:1" after one retry. The query
    // goes in as typed, so "ana" and "@ana" are different keys although they send the same search
    // text.
    return accountID().value_or(QString()) + QLatin1Char(':') + m_query + QLatin1Char(':') +
           QString::number(m_retry);
}

void NewDirectConversation::retry() {
    // The counter is part of the key. Without a new value PeopleSearch::run would see the same key
    // and start nothing.
    ++m_retry;
    restartSearch();
}

void NewDirectConversation::restartSearch() {
    // Cancelling also frees the key, so showing the sheet again with the same query searches
    // again. Rows already listed stay until that run starts.
    if (!m_active || !m_store || !m_accounts) {
        m_search.cancel();
        return;
    }
    PeopleSearch::Request request{m_accounts->client(), &m_store->clock(), peopleSearchText(m_query),
                                  searchFailedText};
    // Compared with the current account when the reply comes, so people or errors fetched for one
    // account do not land in the list of another.
    const std::optional<QString> startedFor = accountID();
    PeopleSearch::Handlers handlers{
        [] {},
        [this, startedFor](QList<User> users) {
            if (accountID() != startedFor) {
                return;
            }
            setUsers(directCandidates(users, m_accounts->user()));
            setLoading(false);
        },
        [this, startedFor](QString text) {
            if (accountID() != startedFor) {
                return;
            }
            setLoading(false);
            setError(std::move(text));
        },
    };
    // A new key cancels the run before it; its wait makes these restarts the debounce.
    if (m_search.run(searchKey(), std::move(request), std::move(handlers))) {
        // Set here and not in the empty asking handler, so loading covers the typing delay too. A
        // repeated key skips this block and keeps the rows.
        setLoading(true);
        setUsers({});
        setError(std::nullopt);
    }
}

void NewDirectConversation::open(const QString& userID) {
    // One opening at a time: further picks are ignored until runOpen clears the ID. An ID that is
    // not among the rows does nothing.
    if (!m_store || m_openingID) {
        return;
    }
    for (const User& user : std::as_const(m_users)) {
        if (user.id == userID) {
            // Not tied to the sheet: a conversation that opens after the sheet went is still selected.
            detach(runOpen(this, m_store, user), "open direct conversation");
            return;
        }
    }
}

QCoro::Task<void> NewDirectConversation::runOpen(QPointer<NewDirectConversation> self,
                                                 QPointer<PallixStore> store, User user) {
    // This part runs before the first suspension, while self is still the caller. After the wait
    // the object may be gone, hence the check below.
    self->setOpeningID(user.id);
    self->setError(std::nullopt);
    const OpenedConversation outcome = co_await openConversationWith(store, user, openFailedText);
    if (!self) {
        co_return;
    }
    // An outcome that is neither opened nor an error is a cancelled opening: the sheet stays as it
    // is, without a message.
    if (outcome.opened) {
        emit self->dismissRequested();
    } else if (outcome.error) {
        self->setError(outcome.error);
    }
    self->setOpeningID(std::nullopt);
}

int NewDirectConversation::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_users.size());
}

QVariant NewDirectConversation::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const User& user = m_users.at(index.row());
    switch (role) {
    case UserIdRole:
        return user.id;
    case UsernameRole:
        return user.username;
    case Qt::DisplayRole:
    case DisplayLabelRole:
        return user.displayLabel();
    case UserRole:
        return userValue(user);
    default:
        return {};
    }
}

QHash<int, QByteArray> NewDirectConversation::roleNames() const {
    return {{UserIdRole, "userID"},
            {UsernameRole, "username"},
            {DisplayLabelRole, "displayLabel"},
            {UserRole, "user"}};
}

void NewDirectConversation::setUsers(QList<User> users) {
    // Going from empty to empty needs no reset. Any other call resets the model, even for equal
    // lists, while countChanged fires only if the size differs: 3 rows replaced by 3 others emit
    // none.
    if (users.isEmpty() && m_users.isEmpty()) {
        return;
    }
    const bool countChanges = users.size() != m_users.size();
    beginResetModel();
    m_users = std::move(users);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

void NewDirectConversation::setLoading(bool loading) {
    if (m_loading == loading) {
        return;
    }
    m_loading = loading;
    emit loadingChanged();
}

void NewDirectConversation::setOpeningID(std::optional<QString> id) {
    if (m_openingID == id) {
        return;
    }
    m_openingID = std::move(id);
    emit openingIDChanged();
}

void NewDirectConversation::setError(std::optional<QString> text) {
    if (m_error == text) {
        return;
    }
    m_error = std::move(text);
    emit errorChanged();
}

} // namespace pallix
