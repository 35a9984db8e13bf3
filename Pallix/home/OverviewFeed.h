#pragma once

#include "accounts/AccountStore.h"
#include "home/MessageHitsModel.h"
#include "model/MessagePage.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <optional>

namespace pallix {

// The page of a feed; the raw text is also its title.
enum class OverviewTab { overview, activity, saved, files };
QString toRaw(OverviewTab tab);
std::optional<OverviewTab> overviewTabFromRaw(const QString& text);

// One file of the Files page and the entry whose message carries it.
struct SharedFile {
    Attachment attachment;
    SearchHit entry;
};

// Display values of a file.
QString fileTypeText(const QString& filename);    // "PDF", "GZ", "FILE"
QString fileTableSymbol(const QString& mimeType); // "photo" or "doc"
bool fileCardShowsImage(const QString& mimeType);
QString fileCardSymbol(const QString& mimeType); // "doc.richtext" or "doc"
QString filesCountText(int count);               // "1 file loaded", "12 files loaded"

// The rows of the Activity and Saved pages.
class FeedEntriesModel : public MessageHitsModel {
    Q_OBJECT

public:
    enum Role {
        RoomTitleRole = FirstOwnRole, // the room's title
        RoomLabelRole,                // "#general" for a channel, the title otherwise
        TimeOfDayRole,                // short time of day
        TimestampRole,                // time today, date and time before
        TextRole,                     // the text, or "Shared a file" when it has none
        PreviewRole,                  // one-line preview of a saved message
        IsReplyRole,                  // a reply in a thread
        LastRole,                     // the list's last row: no divider below it
    };

    using MessageHitsModel::MessageHitsModel;

protected:
    QVariant ownData(const SearchHit& entry, int row, int role) const override;
    QHash<int, QByteArray> ownRoleNames() const override;
};

// The rows of the Files page.
class SharedFilesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        AttachmentIDRole = Qt::UserRole + 1, // identity of the row
        MessageIDRole,                       // the message that carries the file
        RoomIDRole,                          // its room
        FilenameRole,                        // the file's name
        TypeTextRole,                        // "PDF", "PNG", "FILE"
        SizeTextRole,                        // the size in the locale's words
        ConversationRole,                    // the room's title
        DateTextRole,                        // dd.MM.yyyy of the message
        TableSymbolRole,                     // "photo" or "doc"
        CardSymbolRole,                      // "doc.richtext" or "doc"
        IsImageRole,                         // the card shows the image
        AttachmentRole,                      // {id, status, previewReady, filename} for the image view
        LastRole,                            // the list's last row: no divider below it
    };

    explicit SharedFilesModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_files.size()); }
    void setFiles(QList<SharedFile> files);
    void setStore(PallixStore* store) { m_store = store; }

signals:
    void countChanged();

private:
    QPointer<PallixStore> m_store;
    QList<SharedFile> m_files;
};

// The paged feed behind the Activity, Saved and Files pages: loads pages from the Space (or the
// store's saved messages), starts again whenever the account, the store's sync state or the
// filter changes, hides entries that no longer belong, and downloads one shared file at a time.
class OverviewFeed : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QString tab READ tabText WRITE setTabText NOTIFY tabChanged FINAL)
    // The page is on screen: only then does it load, and leaving it stops its download.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY nextCursorChanged FINAL)
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY filenameChanged FINAL)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged FINAL)
    Q_PROPERTY(
        bool filesTableView READ filesTableView WRITE setFilesTableView NOTIFY filesTableViewChanged FINAL)
    Q_PROPERTY(QString downloadingID READ downloadingIDText NOTIFY downloadChanged FINAL)
    Q_PROPERTY(bool showDownloadPicker READ showDownloadPicker NOTIFY downloadChanged FINAL)
    Q_PROPERTY(QString downloadName READ downloadName NOTIFY downloadChanged FINAL)
    Q_PROPERTY(QString downloadError READ downloadErrorText NOTIFY downloadChanged FINAL)
    Q_PROPERTY(pallix::FeedEntriesModel* entriesModel READ entriesModel CONSTANT FINAL)
    Q_PROPERTY(pallix::SharedFilesModel* filesModel READ filesModel CONSTANT FINAL)
    Q_PROPERTY(QString countText READ countText NOTIFY rowsChanged FINAL)

public:
    static constexpr const char* tableViewKey = "files.tableView";

    explicit OverviewFeed(QObject* parent = nullptr);
    ~OverviewFeed() override;

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    OverviewTab tab() const { return m_tab; }
    void setTab(OverviewTab tab);
    QString tabText() const { return toRaw(m_tab); }
    void setTabText(const QString& text);
    bool active() const { return m_active; }
    void setActive(bool active);
    // Where the view mode is kept; the app's settings unless a test hands in its own.
    void setSettings(QSettings* settings);

    const QList<SearchHit>& entries() const { return m_entries; }
    std::optional<QString> nextCursor() const { return m_nextCursor; }
    bool hasMore() const { return m_nextCursor.has_value(); }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString filename() const { return m_filename; }
    void setFilename(const QString& filename);
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    bool filesTableView() const;
    void setFilesTableView(bool table);
    std::optional<QString> downloadingID() const { return m_downloadingID; }
    QString downloadingIDText() const { return m_downloadingID.value_or(QString()); }
    std::optional<QString> downloadPath() const { return m_downloadPath; }
    bool showDownloadPicker() const { return m_showDownloadPicker; }
    QString downloadName() const;
    std::optional<QString> downloadError() const { return m_downloadError; }
    QString downloadErrorText() const { return m_downloadError.value_or(QString()); }
    FeedEntriesModel* entriesModel() const { return m_entriesModel; }
    SharedFilesModel* filesModel() const { return m_filesModel; }
    QString countText() const { return filesCountText(int(sharedFiles().size())); }

    // The account, the refresh key of the store and the filter.
    QString reloadKey() const;
    // Entries whose room is still the store's and, on the Saved tab, still saved.
    QList<SearchHit> visibleEntries() const;
    // The ready attachments of the visible entries, each once, filtered by file name.
    QList<SharedFile> sharedFiles() const;

    // Loads the first page again, or the next page; a next page is refused while any load runs.
    Q_INVOKABLE void refresh() { startLoad(true); }
    Q_INVOKABLE void loadMore() { startLoad(false); }
    // The notice's "Retry": again the load that failed.
    Q_INVOKABLE void retryPage();
    Q_INVOKABLE void open(const QString& messageID);
    Q_INVOKABLE void removeSaved(const QString& messageID);
    QCoro::Task<void> removeSavedEntry(SearchHit entry);

    // Downloads one file into a private temporary folder, then asks where to save it.
    Q_INVOKABLE void download(const QString& attachmentID);
    // The save dialog's answer: moves the download to the chosen place, then drops its folder.
    Q_INVOKABLE void saveDownload(const QUrl& target);
    // The dialog was cancelled, or the page went away: the downloaded file goes.
    Q_INVOKABLE void discardDownload();
    Q_INVOKABLE void dismissDownloadError() { setDownloadError(std::nullopt); }

signals:
    void storeChanged();
    void accountsChanged();
    void tabChanged();
    void activeChanged();
    void loadingChanged();
    void errorChanged();
    void nextCursorChanged();
    void filenameChanged();
    void filterChanged();
    void filesTableViewChanged();
    void downloadChanged();
    void rowsChanged();

private:
    std::optional<QString> currentAccountID() const;
    void updateReloadTask();
    void startLoad(bool reset);
    // Loads the first page (reset) or the next into the feed unless the token is cancelled first.
    QCoro::Task<void> load(bool reset, CancelToken cancel);
    void rebuildRows();
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    void setDownloadError(std::optional<QString> error);
    void finishDownload();
    void leave();
    std::optional<SearchHit> entryFor(const QString& messageID) const;
    QCoro::Task<void> runDownload(Attachment attachment, std::optional<QString> accountID,
                                  CancelToken cancel);
    QCoro::Task<void> openEntry(QString roomID, QString messageID);

    QPointer<PallixStore> m_store;
    QPointer<AccountStore> m_accounts;
    QPointer<QSettings> m_settings;
    OverviewTab m_tab = OverviewTab::activity;
    bool m_active = false;
    QList<SearchHit> m_entries;
    std::optional<QString> m_nextCursor;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_failedReset = true;
    QString m_filename;
    QString m_filter = QStringLiteral("all");
    std::optional<QString> m_downloadingID;
    KeyedTask<QString> m_downloadTask;
    std::optional<QString> m_downloadPath;
    bool m_showDownloadPicker = false;
    std::optional<QString> m_downloadError;
    // Every page load, keyed by what the page shows: a newer load cancels the one before it, so only
    // the newest publishes.
    KeyedTask<QString> m_reloadTask;
    bool m_rebuildPending = false;
    FeedEntriesModel* m_entriesModel;
    SharedFilesModel* m_filesModel;
};

// Removes a download's private folder, but only one that the client made for it: a folder named
// "pallix-download-..." directly in the temporary directory. Anything else is left alone.
void removeDownloadFolder(const QString& filePath);

} // namespace pallix
