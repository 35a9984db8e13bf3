#pragma once

#include "home/MessageHitsModel.h"
#include "home/SearchQuery.h"

#include "model/MessagePage.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

namespace pallix {

// The hits of the search screen, each with the highlighted runs of the current terms.
class SearchHitsModel : public MessageHitsModel {
    Q_OBJECT

public:
    enum Role {
        RoomTextRole = FirstOwnRole, // "in #general", "in Mira Chen"
        TimeTextRole,                // time today, date and time before
        DeletedRole,                 // the message was deleted
        TextRole,                    // the message's source text, shown as plain text
        HighlightsRole,              // [{start, length}] in UTF-16 units of TextRole
        AttachmentsRole,             // the first two: [{id, filename, sizeText}]
    };

    using MessageHitsModel::MessageHitsModel;

    void setTerms(const QStringList& terms);

protected:
    QVariant ownData(const SearchHit& hit, int row, int role) const override;
    QHash<int, QByteArray> ownRoleNames() const override;

private:
    QStringList m_terms;
};

// The search screen's state: the query as typed, the debounced search through the store, the
// chips of its filters, the hits, and what the results area shows.
class SearchScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)
    // The screen is shown: going away stops what it waits for and what it searches.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(bool queryFocused READ queryFocused WRITE setQueryFocused NOTIFY queryFocusedChanged FINAL)
    Q_PROPERTY(QString trimmedQuery READ trimmedQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(bool hasIncompleteFilter READ hasIncompleteFilter NOTIFY queryChanged FINAL)
    // What the results area shows besides the error line: "suggestions", "hint" or "results".
    Q_PROPERTY(QString mode READ mode NOTIFY queryChanged FINAL)
    // [{id, label}] of the query's filters; empty while the query is shorter than 2 characters.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY queryChanged FINAL)
    Q_PROPERTY(bool showPlaceholder READ showPlaceholder NOTIFY stateChanged FINAL)
    Q_PROPERTY(pallix::SearchHitsModel* hits READ hits CONSTANT FINAL)

public:
    static constexpr qint64 typingDelayMs = 300;
    static constexpr qint64 focusDelayMs = 350;
    static inline const QString unavailableText = QStringLiteral("Search is not available right now.");

    explicit SearchScreen(QObject* parent = nullptr);
    ~SearchScreen() override;

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool busy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool active() const { return m_active; }
    // Coming on, the field takes focus a moment later, once the sheet has settled; going away,
    // nothing waiting or running may change the screen any more.
    void setActive(bool active);
    bool queryFocused() const { return m_queryFocused; }
    void setQueryFocused(bool focused);
    QString trimmedQuery() const { return m_query.trimmed(); }
    bool hasIncompleteFilter() const;
    QString mode() const;
    QVariantList chips() const;
    bool showPlaceholder() const;
    SearchHitsModel* hits() const { return m_hits; }

    // Starts (or, for a short or incomplete query, clears) a search of the current query after the
    // delay; the previous search is cancelled either way.
    void startSearch(qint64 delayMs);
    Q_INVOKABLE void submit() { startSearch(0); }
    Q_INVOKABLE void insertFilter(const QString& token);
    Q_INVOKABLE void removeFilter(const QString& filterID);
    Q_INVOKABLE void clearQuery();
    // Opens the hit's message in its room, then asks the view to close.
    Q_INVOKABLE void open(int row);

signals:
    void storeChanged();
    void queryChanged();
    void busyChanged();
    void errorChanged();
    void activeChanged();
    void queryFocusedChanged();
    void stateChanged();
    void dismissRequested();

private:
    QCoro::Task<void> runSearch(qint64 delayMs, QString text, CancelToken cancel);
    QCoro::Task<void> openHit(SearchHit hit);
    QCoro::Task<void> focusLater(CancelToken cancel);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    Clock& clock() const;

    QPointer<PallixStore> m_store;
    QString m_query;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_queryFocused = false;
    SearchHitsModel* m_hits;
    bool m_active = false;
    KeyedTask<QString> m_search;
    KeyedTask<bool> m_focus;
};

} // namespace pallix
