// The dashboard's previews: the Space's overview feed merged with what is on screen and with the
// store's loaded messages, then one latest message per room that is still behind.
#include "home/SpaceDashboard.h"

#include "client/ApiError.h"
#include "client/ErrorText.h"
#include "client/MessageRequests.h"
#include "client/SpaceRequests.h"

#include <QSet>

namespace pallix {

namespace {

// Null for an empty list. Equal sequences keep the first one met: 4, 9, 9 gives the first 9. The
// pointer aims into the list passed in, so that list must outlive its use.
const Message* newestOf(const QList<Message>& messages) {
    const Message* newest = nullptr;
    for (const Message& message : messages) {
        if (!newest || message.room_sequence > newest->room_sequence) {
            newest = &message;
        }
    }
    return newest;
}

} // namespace

// Two things can overtake a run: a later refresh, which replaces m_requestID, and a change of
// account, which by itself leaves that id as it was. So both have to match.
bool SpaceDashboard::isCurrentRun(const QUuid& runID, const std::optional<QString>& accountID) const {
    return m_requestID == runID && currentAccountID() == accountID;
}

// The result follows the order of `members`, not of the hits. Rooms without a hit get no entry,
// and hits of rooms outside `members` are dropped.
void SpaceDashboard::publishEntries(const QList<Room>& members, const QHash<QString, SearchHit>& latest) {
    QList<SearchHit> entries;
    entries.reserve(members.size());
    for (const Room& room : members) {
        const auto found = latest.constFind(room.id);
        if (found != latest.constEnd()) {
            entries.append(*found);
        }
    }
    setEntries(std::move(entries));
}

// An overtaken run must not clear the loading flag, which by then belongs to the newer run.
void SpaceDashboard::endRun(const QUuid& runID) {
    if (m_requestID == runID) {
        setLoading(false);
    }
}

// A cancelled run leaves the error as it was, and so does one whose account has changed; loading
// still ends through endRun, which tests the run id alone.
void SpaceDashboard::failRun(const QUuid& runID, const std::optional<QString>& accountID,
                             const std::exception_ptr& error) {
    if (!isCancellation(error) && isCurrentRun(runID, accountID)) {
        setError(errorMessage(error, refreshFailedText));
    }
    endRun(runID);
}

QCoro::Task<void> SpaceDashboard::refresh(CancelToken cancel) {
    QPointer<SpaceDashboard> self(this);
    const QUuid runID = QUuid::createUuid();
    // From here an older run that still waits for an answer fails isCurrentRun at its next check
    // and publishes nothing more.
    m_requestID = runID;
    setLoading(true);
    const std::optional<QString> accountID = currentAccountID();
    QPointer<PallixClient> client = m_accounts ? m_accounts->client() : nullptr;
    // Without an account there is no Space to ask.
    if (!client || !m_store || !accountID) {
        endRun(runID);
        co_return;
    }
    // `self` is tested first because the dashboard may have been deleted during a wait, and
    // isCurrentRun reads its members.
    const auto stale = [&]() {
        return !self || cancel.isCancelled() || !self->isCurrentRun(runID, accountID);
    };

    std::exception_ptr failure;
    // A room whose preview the Space refuses does not hold back the rooms after it; its message is
    // the run's error and it is asked for again by the next run.
    std::optional<QString> refusedRoomError;
    try {
        const requests::FeedPage firstPage;
        SearchResults overview =
            co_await requests::feedPage(*client, requests::Feed::overview, firstPage, cancel);
        if (stale()) {
            // A cancelled run can still be the latest one, in which case its loading flag has yet
            // to be cleared.
            if (self) {
                self->endRun(runID);
            }
            co_return;
        }
        QList<Room> members;
        for (const Room& room : self->m_store->rooms()) {
            if (room.my_membership) {
                members.append(room);
            }
        }
        // Starts from what is on screen, so a room the feed leaves out keeps its preview.
        QHash<QString, SearchHit> latest;
        for (const SearchHit& hit : std::as_const(self->m_entries)) {
            const auto stored = latest.constFind(hit.room.id);
            if (stored == latest.constEnd() || hit.message.room_sequence >= stored->message.room_sequence) {
                latest.insert(hit.room.id, hit);
            }
        }
        QSet<QString> memberIDs;
        for (const Room& room : std::as_const(members)) {
            memberIDs.insert(room.id);
        }
        for (const SearchHit& hit : std::as_const(overview.data)) {
            if (!memberIDs.contains(hit.room.id)) {
                continue;
            }
            // At equal sequences the feed's copy wins, as the same message may have newer content:
            // with 12 held, 12 from the feed replaces it and 11 does not.
            const auto stored = latest.constFind(hit.room.id);
            if (stored == latest.constEnd() ? hit.message.room_sequence >= 0
                                            : hit.message.room_sequence >= stored->message.room_sequence) {
                latest.insert(hit.room.id, hit);
            }
        }
        if (members.isEmpty()) {
            self->setEntries({});
        } else {
            // Published before the requests for single rooms, so the feed's previews show without
            // waiting for them.
            self->publishEntries(members, latest);
            for (const Room& room : std::as_const(members)) {
                if (room.last_sequence < 1) {
                    continue;
                }
                cancel.throwIfCancelled();
                if (!self->isCurrentRun(runID, accountID)) {
                    self->endRun(runID);
                    co_return;
                }
                // A loaded message replaces the held one when it is strictly newer. Both pointers
                // reach into the store's data and are used up before the next wait, during which
                // that data may change.
                if (const QList<Message>* loaded = self->m_store->messageList(room.id)) {
                    if (const Message* local = newestOf(*loaded)) {
                        const auto stored = latest.constFind(room.id);
                        if (stored == latest.constEnd()
                                ? local->room_sequence >= 1
                                : local->room_sequence > stored->message.room_sequence) {
                            latest.insert(room.id, SearchHit{*local, room});
                        }
                    }
                }
                // A request is made when last_sequence has moved since it was recorded and the
                // preview is still behind. Recorded 7, last 9, preview 8 asks; preview 9 does not.
                // Recorded 9, last 9 does not ask again, even if the preview stayed at 8.
                const auto recorded = self->m_previewSequences.constFind(room.id);
                bool fetch = false;
                if (recorded == self->m_previewSequences.constEnd() || *recorded != room.last_sequence) {
                    const auto stored = latest.constFind(room.id);
                    fetch = stored == latest.constEnd() || stored->message.room_sequence < room.last_sequence;
                }
                bool settled = true;
                if (fetch) {
                    try {
                        MessagePage page = co_await requests::latestMessages(*client, room.id, 1, cancel);
                        if (stale()) {
                            if (self) {
                                self->endRun(runID);
                            }
                            co_return;
                        }
                        if (const Message* newest = newestOf(page.messages)) {
                            const auto stored = latest.constFind(room.id);
                            if (stored == latest.constEnd()
                                    ? newest->room_sequence >= 0
                                    : newest->room_sequence >= stored->message.room_sequence) {
                                latest.insert(room.id, SearchHit{*newest, room});
                            }
                        }
                    } catch (const PallixAPIError& refused) {
                        // Other kinds of exception go to the outer handler and end the whole run.
                        // After several refusals the last one's text is kept.
                        refusedRoomError = refused.message;
                        settled = false;
                    }
                    // A refusal also arrives after a wait and skips the check inside the try, so
                    // the check is made here.
                    if (!settled && stale()) {
                        if (self) {
                            self->endRun(runID);
                        }
                        co_return;
                    }
                }
                if (settled) {
                    self->m_previewSequences.insert(room.id, room.last_sequence);
                }
                self->publishEntries(members, latest);
            }
        }
        // Empty when no room was refused, which clears the error of an earlier run.
        self->setError(refusedRoomError);
        self->endRun(runID);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->failRun(runID, accountID, failure);
    }
}

} // namespace pallix
