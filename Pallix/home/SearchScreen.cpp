/*
 * Runs the search screen: each edit of the query updates the highlighted terms at once and starts
 * a delayed search, whose result replaces the hits. Starting a search cancels the one before, and
 * a cancelled run leaves without touching the screen, so late answers can't overwrite newer ones.
 * Chips, mode and the incomplete check are parsed from the query on each read rather than stored.
 * Coroutines hold the screen through a QPointer and test it after waiting, because it may be
 * destroyed meanwhile.
 */
#include "home/SearchScreen.h"

#include "client/ErrorText.h"
#include "common/DateFormats.h"
#include "model/Room.h"
#include "support/Async.h"
#include "support/Clock.h"

namespace pallix {

// ---- SearchHitsModel ----

QVariant SearchHitsModel::ownData(const SearchHit& hit, int, int role) const {
    const Message& message = hit.message;
    switch (role) {
    case RoomTextRole:
        return QStringLiteral("in ") +
               (hit.room.kind == RoomKind::channel ? QStringLiteral("#") : QString()) + roomTitle(hit.room);
    case TimeTextRole:
        return formatMessageTimestamp(message.created_at);
    case DeletedRole:
        return message.deleted_at.has_value();
    case TextRole:
        return message.text;
    case HighlightsRole: {
        QVariantList ranges;
        // Worked out on each read from the current terms, so setTerms only has to announce the
        // role as changed.
        for (const HighlightRange& range : highlightRanges(message.text, m_terms)) {
            ranges.append(QVariantMap{{QStringLiteral("start"), range.start},
                                      {QStringLiteral("length"), range.length}});
        }
        return ranges;
    }
    case AttachmentsRole: {
        QVariantList chips;
        for (const Attachment& attachment : message.attachments.mid(0, 2)) {
            chips.append(QVariantMap{{QStringLiteral("id"), attachment.id},
                                     {QStringLiteral("filename"), attachment.filename},
                                     {QStringLiteral("sizeText"), formatByteCount(attachment.byte_size)}});
        }
        return chips;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchHitsModel::ownRoleNames() const {
    return {{RoomTextRole, "roomText"}, {TimeTextRole, "timeText"},     {DeletedRole, "deleted"},
            {TextRole, "body"},         {HighlightsRole, "highlights"}, {AttachmentsRole, "attachments"}};
}

void SearchHitsModel::setTerms(const QStringList& terms) {
    if (terms == m_terms) {
        return;
    }
    m_terms = terms;
    // With no hits there is no valid first and last index to report.
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), {HighlightsRole});
    }
}

// ---- SearchScreen ----

SearchScreen::SearchScreen(QObject* parent)
    : QObject(parent)
    , m_hits(new SearchHitsModel(this)) {}

SearchScreen::~SearchScreen() = default;

// Both the typing delay and the focus delay run on this clock, so they follow the store's clock
// when there is one.
Clock& SearchScreen::clock() const {
    return m_store ? m_store->clock() : Clock::system();
}

void SearchScreen::setStore(PallixStore* store) {
    if (m_store == store) {
        return;
    }
    m_store = store;
    m_hits->setStore(store);
    emit storeChanged();
}

void SearchScreen::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    // The highlight follows the query as it is edited, before new hits arrive.
    m_hits->setTerms(highlightTerms(ParsedSearchQuery::parse(m_query).text));
    emit queryChanged();
    emit stateChanged();
    startSearch(typingDelayMs);
}

void SearchScreen::setQueryFocused(bool focused) {
    if (focused != m_queryFocused) {
        m_queryFocused = focused;
        emit queryFocusedChanged();
    }
}

bool SearchScreen::hasIncompleteFilter() const {
    return ParsedSearchQuery::parse(m_query).hasIncompleteFilter();
}

QString SearchScreen::mode() const {
    // The length counts UTF-16 units after trimming. So "a" gives suggestions, "in:" gives hint
    // and "in:#dev" gives results.
    if (trimmedQuery().size() < 2) {
        return QStringLiteral("suggestions");
    }
    return hasIncompleteFilter() ? QStringLiteral("hint") : QStringLiteral("results");
}

QVariantList SearchScreen::chips() const {
    QVariantList chips;
    if (trimmedQuery().size() < 2) {
        return chips;
    }
    for (const ParsedSearchQuery::Filter& filter : ParsedSearchQuery::parse(m_query).filters) {
        chips.append(
            QVariantMap{{QStringLiteral("id"), filter.id()}, {QStringLiteral("label"), filter.label()}});
    }
    return chips;
}

bool SearchScreen::showPlaceholder() const {
    // Shown only when a search could have run and there is neither a hit, a running search nor an
    // error to show instead.
    return mode() == QLatin1String("results") && m_hits->count() == 0 && !m_busy && !m_error;
}

void SearchScreen::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
        emit stateChanged();
    }
}

void SearchScreen::setError(std::optional<QString> error) {
    if (error != m_error) {
        m_error = std::move(error);
        emit errorChanged();
        emit stateChanged();
    }
}

void SearchScreen::startSearch(qint64 delayMs) {
    const QString text = trimmedQuery();
    // The same two conditions under which mode says "results"; otherwise old hits, busy state and
    // error are all cleared.
    if (text.size() >= 2 && !hasIncompleteFilter()) {
        // Every start asks again, even for the same words: a submit repeats the search.
        m_search.run(
            text,
            [this, delayMs, text](CancelToken token) { return runSearch(delayMs, text, std::move(token)); },
            true);
        return;
    }
    m_search.cancel();
    m_hits->setHits({});
    setBusy(false);
    setError(std::nullopt);
    // Clearing the hits changes showPlaceholder's input, yet setBusy and setError stay silent if
    // their values were already clear.
    emit stateChanged();
}

QCoro::Task<void> SearchScreen::runSearch(qint64 delayMs, QString text, CancelToken cancel) {
    QPointer<SearchScreen> self(this);
    if (delayMs > 0) {
        try {
            // Cancellation is swallowed here because the check below ends the run for that case
            // too.
            co_await sleepFor(clock(), delayMs, cancel);
        } catch (const CancellationError&) {
        }
    }
    if (!self || cancel.isCancelled() || !self->m_store) {
        co_return;
    }
    // Busy starts only after the delay, so a pause in typing shorter than that never turns it on.
    self->setBusy(true);
    try {
        QList<SearchHit> hits = co_await self->m_store->search(text, cancel);
        // A cancelled run must not reset busy either: by now it may belong to a newer search.
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        self->m_hits->setHits(std::move(hits));
        self->setError(std::nullopt);
        self->setBusy(false);
        emit self->stateChanged();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        // The hits stay as they were; a failure only sets the error, which the next success or a
        // cleared query removes.
        self->setError(errorMessage(failure, unavailableText));
        self->setBusy(false);
    }
}

void SearchScreen::insertFilter(const QString& token) {
    // The token goes to the end, one space after the existing text; setQuery then starts the
    // delayed search as if it had been typed.
    const QString trimmed = m_query.trimmed();
    setQuery(trimmed.isEmpty() ? token : trimmed + u' ' + token);
    setQueryFocused(true);
}

void SearchScreen::removeFilter(const QString& filterID) {
    // An id contains the token's start, such as "from:dana:0", so two equal filters stay distinct.
    // The loop ends after the first removal, since the other offsets belong to the old query.
    for (const ParsedSearchQuery::Filter& filter : ParsedSearchQuery::parse(m_query).filters) {
        if (filter.id() == filterID) {
            setQuery(removingFilterToken(filter.start, filter.end, m_query));
            return;
        }
    }
}

void SearchScreen::clearQuery() {
    setQuery(QString());
    setQueryFocused(true);
}

void SearchScreen::open(int row) {
    if (const std::optional<SearchHit> hit = m_hits->hitAt(row)) {
        detach(openHit(*hit), "open search hit");
    }
}

// The hit is taken by value because the model may replace its list during the wait. The view is
// asked to close only after the store has finished, or at once without a store.
QCoro::Task<void> SearchScreen::openHit(SearchHit hit) {
    QPointer<SearchScreen> self(this);
    QPointer<PallixStore> store = m_store;
    if (store) {
        co_await store->openLinkedMessage(hit.room.id, hit.message.id);
    }
    if (self) {
        emit self->dismissRequested();
    }
}

void SearchScreen::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    emit activeChanged();
    if (!active) {
        m_focus.cancel();
        m_search.cancel();
        // The cancelled search returns without resetting busy, so it is done here. Query and hits
        // are kept for the next showing.
        setBusy(false);
        return;
    }
    // Forced, so that each showing waits and takes the focus anew although the key is the same.
    m_focus.run(
        true, [this](CancelToken token) { return focusLater(std::move(token)); }, true);
}

QCoro::Task<void> SearchScreen::focusLater(CancelToken cancel) {
    QPointer<SearchScreen> self(this);
    try {
        co_await sleepFor(clock(), focusDelayMs, cancel);
    } catch (const CancellationError&) {
        co_return;
    }
    if (self) {
        self->setQueryFocused(true);
    }
}

} // namespace pallix
