/*
 * Loads the entries of four tabs page by page, turns them into rows for two models and carries a
 * file download through to the place where it is saved. A change of store, account, filter, tab or
 * activity leads to updateReloadTask, which runs load under a key; startLoad forces a load for a
 * retry. load merges the answer into m_entries, from which rebuildRows derives the visible rows. A
 * file goes from download through runDownload to m_downloadPath, until saveDownload or
 * discardDownload ends it. Code that uses the feed after a wait first checks that it still exists.
 */
#include "home/OverviewFeed.h"

#include "home/SpaceDashboard.h"
#include "store/ViewInputs.h"

#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/SpaceRequests.h"
#include "common/DateFormats.h"
#include "common/MessagePreview.h"
#include "model/Room.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace pallix {

namespace {

QString roomTitle(const PallixStore* store, const Room& room) {
    return store ? store->title(room) : room.displayTitle();
}

// Built outside coroutine bodies: GCC 12 cannot keep an initializer list alive across a suspension.
requests::FeedPage pageQuery(OverviewTab tab, const QString& filter, const std::optional<QString>& cursor) {
    requests::FeedPage page;
    // The Files tab sends its own filter, whatever `filter` holds.
    page.filter = tab == OverviewTab::files ? QStringLiteral("files") : filter;
    page.cursor = cursor;
    return page;
}

// Gives saved messages the shape of a feed page, so load can merge both in the same way.
SearchResults asResults(SavedMessagePage page) {
    SearchResults results;
    results.data = std::move(page.data);
    results.next_cursor = std::move(page.next_cursor);
    results.has_more = page.has_more;
    return results;
}

// The reason of the last failed system call, as the system words it.
QString systemReason() {
    // Later calls may overwrite errno, so this has to run straight after the call that failed.
    return qt_error_string(errno);
}

// Moves a file over whatever is at the target, making the target's folder first when it is missing
// (as browsers do: a fresh account has no download folder yet); across file systems it copies next to
// the target first, so the target is replaced whole or not at all. Returns why it failed.
std::optional<QString> moveFile(const QString& from, const QString& to) {
    // A folder that cannot be made shows in the rename's own reason.
    QDir().mkpath(QFileInfo(to).absolutePath());
    // Within one file system the rename replaces an existing target in one step, and the work ends
    // here.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        return std::nullopt;
    }
    // EXDEV means that the two paths lie on different file systems, which a rename cannot cross.
    // Other reasons are reported as they are, without trying a copy.
    if (errno != EXDEV) {
        return systemReason();
    }
    // Eight random hex digits keep the name apart from files already there, which matters because
    // QFile::copy refuses an existing target.
    const QString part = to + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QFile source(from);
    if (!source.copy(part)) {
        const QString reason = source.errorString();
        // A copy that broke off may have left part of the file behind.
        QFile::remove(part);
        return reason;
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
        // Read before the cleanup, which may change errno.
        const QString reason = systemReason();
        QFile::remove(part);
        return reason;
    }
    // The source goes last, once the target is complete. The result is not looked at, so a source
    // that cannot be deleted does not turn a finished save into a failure.
    QFile::remove(from);
    return std::nullopt;
}

} // namespace

// overviewTabFromRaw compares against these texts, and load puts them in lower case into its error
// message, so a changed text reaches both.
QString toRaw(OverviewTab tab) {
    switch (tab) {
    case OverviewTab::overview:
        return QStringLiteral("Overview");
    case OverviewTab::activity:
        return QStringLiteral("Activity");
    case OverviewTab::saved:
        return QStringLiteral("Saved");
    case OverviewTab::files:
        return QStringLiteral("Files");
    }
    return {};
}

// Case matters: "Files" is found, "files" is not.
std::optional<OverviewTab> overviewTabFromRaw(const QString& text) {
    for (OverviewTab tab :
         {OverviewTab::overview, OverviewTab::activity, OverviewTab::saved, OverviewTab::files}) {
        if (toRaw(tab) == text) {
            return tab;
        }
    }
    return std::nullopt;
}

// "notes.tar.gz" gives "GZ", a name without a dot gives the whole name in capitals, and an empty
// name or one of dots alone gives "FILE".
QString fileTypeText(const QString& filename) {
    const QStringList pieces = filename.split(u'.', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("FILE") : pieces.last().toUpper();
}

QString fileTableSymbol(const QString& mimeType) {
    return mimeType.startsWith(QLatin1String("image/")) ? QStringLiteral("photo") : QStringLiteral("doc");
}

// Case is ignored, so "Image/PNG" counts as an image.
bool fileCardShowsImage(const QString& mimeType) {
    return mimeType.toLower().startsWith(QLatin1String("image/"));
}

QString fileCardSymbol(const QString& mimeType) {
    return mimeType == QLatin1String("application/pdf") ? QStringLiteral("doc.richtext")
                                                        : QStringLiteral("doc");
}

QString filesCountText(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
           QStringLiteral(" loaded");
}

// Deletes a folder with everything in it, so it acts just when the file's folder carries the
// download prefix and lies directly in the temporary folder. A file "pallix-download-x/a.pdf"
// there goes together with its folder; for a file in the user's documents nothing happens.
void removeDownloadFolder(const QString& filePath) {
    if (filePath.isEmpty()) {
        return;
    }
    const QDir folder = QFileInfo(filePath).absoluteDir();
    const QString parent = QFileInfo(folder.absolutePath()).absolutePath();
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // matches.
    if (!folder.dirName().startsWith(QLatin1String("pallix-download-")) ||
        QDir(parent).canonicalPath() != QDir(QDir::tempPath()).canonicalPath()) {
        return;
    }
    QDir(folder).removeRecursively();
}

// ---- FeedEntriesModel ----

QVariant FeedEntriesModel::ownData(const SearchHit& entry, int row, int role) const {
    const Message& message = entry.message;
    switch (role) {
    case RoomTitleRole:
        return roomTitle(entry.room);
    case RoomLabelRole:
        return feedRoomLabel(entry.room, roomTitle(entry.room));
    case TimeOfDayRole:
        return formatTimeOfDay(message.created_at);
    case TimestampRole:
        return formatMessageTimestamp(message.created_at);
    case TextRole:
        return message.text.isEmpty() ? QStringLiteral("Shared a file") : message.text;
    case PreviewRole:
        return feedPreviewText(message);
    case IsReplyRole:
        return message.parent_id.has_value();
    case LastRole:
        // Depends on the number of rows, which is fine because setHits resets the model and views
        // then ask again for the row that used to be last.
        return row == count() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedEntriesModel::ownRoleNames() const {
    return {{RoomTitleRole, "roomTitle"}, {RoomLabelRole, "roomLabel"},
            {TimeOfDayRole, "timeOfDay"}, {TimestampRole, "timestamp"},
            {TextRole, "body"},           {PreviewRole, "preview"},
            {IsReplyRole, "isReply"},     {LastRole, "last"}};
}

// ---- SharedFilesModel ----

SharedFilesModel::SharedFilesModel(QObject* parent)
    : QAbstractListModel(parent) {}

int SharedFilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant SharedFilesModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const SharedFile& file = m_files.at(index.row());
    const Attachment& attachment = file.attachment;
    switch (role) {
    case AttachmentIDRole:
        return attachment.id;
    case MessageIDRole:
        return file.entry.message.id;
    case RoomIDRole:
        return file.entry.room.id;
    case FilenameRole:
        return attachment.filename;
    case TypeTextRole:
        return fileTypeText(attachment.filename);
    case SizeTextRole:
        return formatByteCount(attachment.byte_size);
    case ConversationRole:
        return roomTitle(m_store, file.entry.room);
    case DateTextRole:
        return formatShortDate(file.entry.message.created_at);
    case TableSymbolRole:
        return fileTableSymbol(attachment.mime_type);
    case CardSymbolRole:
        return fileCardSymbol(attachment.mime_type);
    case IsImageRole:
        return fileCardShowsImage(attachment.mime_type);
    case AttachmentRole:
        // The attachment goes to QML as a map; a missing preview flag reads as false.
        return QVariantMap{{QStringLiteral("id"), attachment.id},
                           {QStringLiteral("status"), attachment.status},
                           {QStringLiteral("previewReady"), attachment.preview_ready.value_or(false)},
                           {QStringLiteral("filename"), attachment.filename}};
    case LastRole:
        return index.row() == count() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> SharedFilesModel::roleNames() const {
    return {{AttachmentIDRole, "attachmentID"},
            {MessageIDRole, "messageID"},
            {RoomIDRole, "roomID"},
            {FilenameRole, "filename"},
            {TypeTextRole, "typeText"},
            {SizeTextRole, "sizeText"},
            {ConversationRole, "conversation"},
            {DateTextRole, "dateText"},
            {TableSymbolRole, "tableSymbol"},
            {CardSymbolRole, "cardSymbol"},
            {IsImageRole, "isImage"},
            {AttachmentRole, "attachment"},
            {LastRole, "last"}};
}

// The list arrives rebuilt as a whole from sharedFiles, so the model is reset instead of reporting
// single rows.
void SharedFilesModel::setFiles(QList<SharedFile> files) {
    const int before = count();
    beginResetModel();
    m_files = std::move(files);
    endResetModel();
    if (before != count()) {
        emit countChanged();
    }
}

// ---- OverviewFeed ----

OverviewFeed::OverviewFeed(QObject* parent)
    : QObject(parent)
    , m_entriesModel(new FeedEntriesModel(this))
    , m_filesModel(new SharedFilesModel(this)) {}

OverviewFeed::~OverviewFeed() {
    // Both tasks work on this object, so they are cancelled before its members go.
    m_reloadTask.cancel();
    // The save dialog goes with the page, so its file goes too.
    m_downloadTask.cancel();
    removeDownloadFolder(m_downloadPath.value_or(QString()));
}

void OverviewFeed::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    // The models look up room titles through the store, so they get it before rebuildRows fills
    // them.
    m_entriesModel->setStore(store);
    m_filesModel->setStore(store);
    if (store) {
        // A change of rooms filters the rows again and checks for a reload. A cursor change does
        // just the check, and a change of saved messages just the filtering, which sends no
        // request.
        connect(store, &PallixStore::roomsChanged, this, [this]() {
            rebuildRows();
            updateReloadTask();
        });
        connect(store, &PallixStore::cursorChanged, this, &OverviewFeed::updateReloadTask);
        connect(store, &PallixStore::savedMessagesChanged, this, &OverviewFeed::rebuildRows);
    }
    emit storeChanged();
    rebuildRows();
    updateReloadTask();
}

void OverviewFeed::setAccounts(AccountStore* accounts) {
    if (!switchSource(this, m_accounts, accounts)) {
        return;
    }
    if (accounts) {
        // The account's id is part of reloadKey(), so signing in, signing out or switching gives
        // another key.
        connect(accounts, &AccountStore::accountChanged, this, &OverviewFeed::updateReloadTask);
    }
    emit accountsChanged();
    updateReloadTask();
}

void OverviewFeed::setTab(OverviewTab tab) {
    if (tab == m_tab) {
        return;
    }
    m_tab = tab;
    // Another page is another feed: nothing of the page before it (its rows, cursor, filters, a
    // load still on its way, its download) may reach this one.
    m_reloadTask.cancel();
    // A cancelled runDownload does not call finishDownload itself, so it is done here.
    if (m_downloadingID) {
        m_downloadTask.cancel();
        finishDownload();
    }
    discardDownload();
    setDownloadError(std::nullopt);
    m_entries.clear();
    // A failed next page on the old tab may have left this false; true makes a retry on the new
    // tab a full reload.
    m_failedReset = true;
    if (m_nextCursor) {
        m_nextCursor.reset();
        emit nextCursorChanged();
    }
    setError(std::nullopt);
    // The load cancelled above leaves the flag raised, so it is lowered here, before
    // updateReloadTask may start a new load that raises it again.
    setLoading(false);
    if (!m_filename.isEmpty()) {
        m_filename.clear();
        emit filenameChanged();
    }
    if (m_filter != QLatin1String("all")) {
        m_filter = QStringLiteral("all");
        emit filterChanged();
    }
    emit tabChanged();
    rebuildRows();
    updateReloadTask();
}

// A text that names no tab leaves the current one in place.
void OverviewFeed::setTabText(const QString& text) {
    if (const auto tab = overviewTabFromRaw(text)) {
        setTab(*tab);
    }
}

void OverviewFeed::setActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    emit activeChanged();
    // leave() deals with the download; the load is stopped by updateReloadTask, which sees that
    // the feed is no longer active.
    if (!active) {
        leave();
    }
    updateReloadTask();
}

void OverviewFeed::setSettings(QSettings* settings) {
    m_settings = settings;
    // The choice is read from the settings at each call, so another settings object may give
    // another answer.
    emit filesTableViewChanged();
}

bool OverviewFeed::filesTableView() const {
    if (m_settings) {
        return m_settings->value(QLatin1String(tableViewKey), false).toBool();
    }
    return QSettings().value(QLatin1String(tableViewKey), false).toBool();
}

void OverviewFeed::setFilesTableView(bool table) {
    // Compared with the stored value, so setting what is already there writes and announces
    // nothing.
    if (table == filesTableView()) {
        return;
    }
    if (m_settings) {
        m_settings->setValue(QLatin1String(tableViewKey), table);
    } else {
        QSettings().setValue(QLatin1String(tableViewKey), table);
    }
    emit filesTableViewChanged();
}

// The name filter works on entries already loaded and sends no request, whereas setFilter changes
// the reload key and what is asked for.
void OverviewFeed::setFilename(const QString& filename) {
    if (filename != m_filename) {
        m_filename = filename;
        emit filenameChanged();
        rebuildRows();
    }
}

void OverviewFeed::setFilter(const QString& filter) {
    if (filter != m_filter) {
        m_filter = filter;
        emit filterChanged();
        updateReloadTask();
    }
}

QString OverviewFeed::downloadName() const {
    return m_downloadPath ? QFileInfo(*m_downloadPath).fileName() : QString();
}

std::optional<QString> OverviewFeed::currentAccountID() const {
    if (m_accounts && m_accounts->account()) {
        return m_accounts->account()->id;
    }
    return std::nullopt;
}

// With account "u1" and filter "all" the key is "u1:", then the store's refresh key, then ":all".
// The tab is not part of it: setTab cancels the task itself before it asks for a new run.
QString OverviewFeed::reloadKey() const {
    return currentAccountID().value_or(QString()) + u':' + refreshKeyOf(m_store) + u':' + m_filter;
}

void OverviewFeed::updateReloadTask() {
    if (!m_active || !m_store || !m_accounts) {
        // Without a key no load was started here, so the flag is left alone. A load that is
        // cancelled does not lower the flag itself.
        if (m_reloadTask.key()) {
            m_reloadTask.cancel();
            setLoading(false);
        }
        return;
    }
    // A change of inputs loads from the first page, and the answer replaces the entries instead of
    // adding to them.
    m_reloadTask.run(reloadKey(), [this](CancelToken token) { return load(true, std::move(token)); });
}

void OverviewFeed::startLoad(bool reset) {
    // A next page is not asked for while a load runs; a reset goes ahead regardless.
    if (m_loading && !reset) {
        return;
    }
    // Under the key of what the page shows, so a change of inputs after it still reloads.
    m_reloadTask.run(
        reloadKey(), [this, reset](CancelToken token) { return load(reset, std::move(token)); }, true);
}

// Filters into a new list and leaves m_entries whole, so when a room drops out of the store's list
// and returns, its loaded entries show again without a request.
QList<SearchHit> OverviewFeed::visibleEntries() const {
    QList<SearchHit> visible;
    if (!m_store) {
        return visible;
    }
    QSet<QString> roomIDs;
    for (const Room& room : m_store->rooms()) {
        roomIDs.insert(room.id);
    }
    for (const SearchHit& entry : m_entries) {
        if (!roomIDs.contains(entry.room.id)) {
            continue;
        }
        // Tested against the store's present set, so a message unsaved elsewhere disappears at the
        // next rebuild without a reload.
        if (m_tab == OverviewTab::saved && !m_store->savedMessageIDs().contains(entry.message.id)) {
            continue;
        }
        visible.append(entry);
    }
    return visible;
}

// Flattens the visible entries into one row per attachment. An attachment met in entries A and B
// gets one row, which belongs to A. One that is not ready is passed over without being recorded,
// so a ready copy in a later entry can still appear.
QList<SharedFile> OverviewFeed::sharedFiles() const {
    QList<SharedFile> files;
    QSet<QString> met;
    for (const SearchHit& entry : visibleEntries()) {
        for (const Attachment& attachment : entry.message.attachments) {
            if (attachment.status != QLatin1String("ready") || met.contains(attachment.id)) {
                continue;
            }
            met.insert(attachment.id);
            if (m_filename.isEmpty() || attachment.filename.contains(m_filename, Qt::CaseInsensitive)) {
                files.append(SharedFile{attachment, entry});
            }
        }
    }
    return files;
}

void OverviewFeed::rebuildRows() {
    // Just the current tab's model is filled; the other keeps its old rows until a rebuild on its
    // own tab.
    if (m_tab == OverviewTab::files) {
        m_filesModel->setFiles(sharedFiles());
    } else {
        m_entriesModel->setHits(visibleEntries());
    }
    emit rowsChanged();
}

void OverviewFeed::setLoading(bool loading) {
    if (loading != m_loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void OverviewFeed::setError(std::optional<QString> error) {
    if (error != m_error) {
        m_error = std::move(error);
        emit errorChanged();
    }
}

// Loads one page: with `reset` the first, which replaces the entries, otherwise the one at
// m_nextCursor, which is added after them. A failure leaves the entries already held in place.
QCoro::Task<void> OverviewFeed::load(bool reset, CancelToken cancel) {
    QPointer<OverviewFeed> self(this);
    setLoading(true);
    // Account and tab are fixed before the first wait, so the answer is judged by the account that
    // asked, and an error names the tab that was loading.
    const std::optional<QString> accountID = currentAccountID();
    const OverviewTab tab = m_tab;
    const std::optional<QString> cursor = reset ? std::nullopt : m_nextCursor;
    // `self` comes first, since the account test reads the feed. The tab is not compared, because
    // setTab cancels the token.
    const auto current = [&]() {
        return self && !cancel.isCancelled() && self->currentAccountID() == accountID;
    };
    try {
        SearchResults page;
        if (tab == OverviewTab::saved) {
            if (!m_store) {
                // Caught below as a cancellation: it sets no error, but the loading flag is still
                // lowered.
                throw CancellationError();
            }
            // This call takes no token, so a cancellation is noticed by current() once the answer
            // is in.
            page = asResults(co_await m_store->loadSavedMessages(cursor));
        } else {
            QPointer<PallixClient> client = m_accounts ? m_accounts->client() : nullptr;
            if (!client) {
                throw CancellationError();
            }
            // Files has no feed of its own here: it reads the overview feed with the "files"
            // filter from pageQuery.
            const requests::Feed feed =
                tab == OverviewTab::activity ? requests::Feed::activity : requests::Feed::overview;
            const requests::FeedPage asked = pageQuery(tab, m_filter, cursor);
            page = co_await requests::feedPage(*client, feed, asked, cancel);
        }
        if (current()) {
            // Read after the wait, so an entry that removeSavedEntry took out meanwhile is not put
            // back from an older copy.
            QList<SearchHit> entries = reset ? QList<SearchHit>{} : self->m_entries;
            QSet<QString> held;
            for (const SearchHit& entry : std::as_const(entries)) {
                held.insert(entry.message.id);
            }
            // A message shown twice would be two rows with one identity, so the page's own repeats go too.
            for (SearchHit& hit : page.data) {
                // With a and b held, a page of b, c, c gives a, b, c.
                if (!held.contains(hit.message.id)) {
                    held.insert(hit.message.id);
                    entries.append(std::move(hit));
                }
            }
            self->m_entries = std::move(entries);
            // A cursor that comes with has_more false is dropped, so it cannot be used for a
            // further page.
            const std::optional<QString> next = page.has_more ? page.next_cursor : std::nullopt;
            if (next != self->m_nextCursor) {
                self->m_nextCursor = next;
                emit self->nextCursorChanged();
            }
            self->setError(std::nullopt);
            self->rebuildRows();
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!isCancellation(failure) && current()) {
            // Tells retryPage which kind of load to repeat.
            self->m_failedReset = reset;
            self->setError(errorMessage(failure, QStringLiteral("Could not load ") + toRaw(tab).toLower() +
                                                     QStringLiteral(". Try again when connected.")));
        }
    }
    // A cancelled load leaves the flag to the code that cancelled it, as another load may already
    // have raised it. A load whose account changed without a cancellation still lowers it.
    if (self && !cancel.isCancelled()) {
        self->setLoading(false);
    }
}

// Without entries there is nothing to add a page to, so the first page is asked for whichever load
// failed.
void OverviewFeed::retryPage() {
    // Again what failed: a failed reload reloads, a failed next page asks for that page again.
    startLoad(m_failedReset || m_entries.isEmpty());
}

// Searches the loaded entries, including those the rows hide, and returns a copy that stays valid
// when m_entries changes.
std::optional<SearchHit> OverviewFeed::entryFor(const QString& messageID) const {
    for (const SearchHit& entry : m_entries) {
        if (entry.message.id == messageID) {
            return entry;
        }
    }
    return std::nullopt;
}

void OverviewFeed::open(const QString& messageID) {
    if (const auto entry = entryFor(messageID)) {
        detach(openEntry(entry->room.id, entry->message.id), "open feed entry");
    }
}

// The ids are taken by value because the coroutine can outlive the call that passed them. The feed
// is not used after the wait, so it may be deleted meanwhile.
QCoro::Task<void> OverviewFeed::openEntry(QString roomID, QString messageID) {
    QPointer<PallixStore> store = m_store;
    if (store) {
        co_await store->openLinkedMessage(roomID, messageID);
    }
}

void OverviewFeed::removeSaved(const QString& messageID) {
    if (const auto entry = entryFor(messageID)) {
        detach(removeSavedEntry(*entry), "remove saved message");
    }
}

QCoro::Task<void> OverviewFeed::removeSavedEntry(SearchHit entry) {
    QPointer<OverviewFeed> self(this);
    QPointer<PallixStore> store = m_store;
    if (!store) {
        co_return;
    }
    try {
        co_await store->setSaved(false, entry.message);
        if (!self) {
            co_return;
        }
        // Removed by id, not by position, as a load may have replaced the entries during the wait.
        // The entry goes after the store's call has succeeded, so a failure leaves it in the list.
        self->m_entries.removeIf([&](const SearchHit& held) { return held.message.id == entry.message.id; });
        self->rebuildRows();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self && !isCancellation(failure)) {
            self->setError(errorMessage(failure, QStringLiteral("Could not remove saved message.")));
        }
    }
}

void OverviewFeed::download(const QString& attachmentID) {
    // One file at a time, since m_downloadPath holds a single one: nothing starts while a download
    // runs or the picker is open.
    if (m_downloadingID || m_showDownloadPicker || !m_accounts) {
        return;
    }
    std::optional<Attachment> found;
    // Searched among the files on show, so one that is not ready, or that the name filter hides,
    // is not fetched.
    for (const SharedFile& file : sharedFiles()) {
        if (file.attachment.id == attachmentID) {
            found = file.attachment;
            break;
        }
    }
    if (!found) {
        return;
    }
    // Set before the task starts, because a run without a client can end at once. Set afterwards,
    // the id would stay behind and block later downloads.
    m_downloadingID = attachmentID;
    emit downloadChanged();
    m_downloadTask.run(
        attachmentID,
        [this, attachment = *found, accountID = currentAccountID()](CancelToken token) {
            return runDownload(attachment, accountID, std::move(token));
        },
        true);
}

QCoro::Task<void> OverviewFeed::runDownload(Attachment attachment, std::optional<QString> accountID,
                                            CancelToken cancel) {
    QPointer<OverviewFeed> self(this);
    // Read before any wait; download() has already made sure that m_accounts is there.
    QPointer<PallixClient> client = m_accounts->client();
    try {
        if (!client) {
            throw CancellationError();
        }
        const QString path = co_await client->downloadFile(attachment, cancel);
        if (!self || cancel.isCancelled() || self->currentAccountID() != accountID) {
            // Fetched for a page that is gone or for another account: nobody may see it.
            removeDownloadFolder(path);
        } else {
            // No signal is sent here: finishDownload announces the path, the picker and the end of
            // the download together.
            self->m_downloadPath = path;
            self->m_showDownloadPicker = true;
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self && !cancel.isCancelled() && !isCancellation(failure)) {
            self->setDownloadError(
                errorMessage(failure, QStringLiteral("The file could not be downloaded.")));
        }
    }
    // After cancelling, setTab and leave call finishDownload themselves; a late call from here
    // could clear the id of a newer download.
    if (self && !cancel.isCancelled()) {
        self->finishDownload();
    }
}

void OverviewFeed::finishDownload() {
    m_downloadingID.reset();
    emit downloadChanged();
}

void OverviewFeed::saveDownload(const QUrl& target) {
    if (!m_downloadPath) {
        return;
    }
    // An address that is not a local file gives an empty destination, which is reported as an
    // error.
    const QString destination = target.isLocalFile() ? target.toLocalFile() : QString();
    if (destination.isEmpty()) {
        setDownloadError(
            QStringLiteral("The file could not be saved: the chosen place is not on this computer."));
    } else if (const std::optional<QString> reason = moveFile(*m_downloadPath, destination)) {
        // Both texts go into a single arg() call, so a "%2" in a folder's name is not taken for a
        // place to fill.
        setDownloadError(QStringLiteral("The file could not be saved in %1: %2.")
                             .arg(QDir::toNativeSeparators(QFileInfo(destination).absolutePath()), *reason));
    }
    // Runs after a failed save too, so another try needs a new download.
    discardDownload();
}

// May be called with nothing downloaded: it then removes nothing but still sends downloadChanged.
void OverviewFeed::discardDownload() {
    if (m_downloadPath) {
        removeDownloadFolder(*m_downloadPath);
    }
    m_downloadPath.reset();
    m_showDownloadPicker = false;
    emit downloadChanged();
}

void OverviewFeed::setDownloadError(std::optional<QString> error) {
    if (error != m_downloadError) {
        m_downloadError = std::move(error);
        emit downloadChanged();
    }
}

void OverviewFeed::leave() {
    if (m_downloadingID) {
        m_downloadTask.cancel();
        finishDownload();
    }
    // An open picker still needs the file, so it stays until it is saved or discarded.
    if (!m_showDownloadPicker) {
        discardDownload();
    }
}

} // namespace pallix
