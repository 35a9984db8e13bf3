#pragma once

#include "composer/ComposerMarkdown.h"
#include "composer/ComposerTypes.h"
#include "accounts/AccountStore.h"
#include "model/MessagePage.h"
#include "model/Room.h"
#include "store/Store.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QStringList>
#include <QUrl>
#include <QTextCharFormat>
#include <QVariantList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace pallix {

// A list model over rows with ids, refreshed by handing it the whole new list.
class ComposerListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Brings `current` to `next` with row removals and insertions when the kept rows stay in order,
    // so views keep the delegates (and the editing state) of the rows that stay. False: reset needed.
    template <class T, class IdOf> bool syncRows(QList<T>& current, const QList<T>& next, IdOf idOf) {
        QList<QUuid> nextIds;
        for (const T& item : next) {
            nextIds.append(idOf(item));
        }
        QList<QUuid> kept;
        for (const T& item : current) {
            if (nextIds.contains(idOf(item))) {
                kept.append(idOf(item));
            }
        }
        QList<QUuid> keptInNext;
        for (const QUuid& id : nextIds) {
            if (kept.contains(id)) {
                keptInNext.append(id);
            }
        }
        if (kept != keptInNext || QSet<QUuid>(nextIds.begin(), nextIds.end()).size() != nextIds.size()) {
            return false;
        }
        for (qsizetype i = current.size() - 1; i >= 0; --i) {
            if (!nextIds.contains(idOf(current[i]))) {
                beginRemoveRows({}, int(i), int(i));
                current.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (i >= current.size() || idOf(current[i]) != nextIds[i]) {
                beginInsertRows({}, int(i), int(i));
                current.insert(i, next[i]);
                endInsertRows();
            }
        }
        return true;
    }
};

// The attachment chips as a list for the chip row.
class ComposerAttachmentListModel : public ComposerListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the chip's id (text)
        FilenameRole,              // the name shown and sent
        ByteSizeRole,              // size in bytes (0 while a photo is read)
        ByteSizeTextRole,          // the size as a short text
        IsUploadingRole,           // the upload task still runs
        IsUploadedRole,            // the attachment record arrived
        ErrorRole,                 // failure sentence, "" when none
        HasErrorRole,              // the upload failed
    };
    using ComposerListModel::ComposerListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_items.size()); }

    const QList<PendingComposerAttachment>& items() const { return m_items; }
    void setItems(QList<PendingComposerAttachment> items);

signals:
    void countChanged();

private:
    QList<PendingComposerAttachment> m_items;
};

// The embedded code blocks and tables as a list for the block editors.
class ComposerBlockListModel : public ComposerListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        BlockIdRole = Qt::UserRole + 1, // the block's id (text)
        KindRole,                       // "code" or "table"
        LanguageRole,                   // code: the language after the fence
        SourceRole,                     // code: the source
        CellsRole,                      // table: list of rows, each a list of cell texts
        RowCountRole,                   // table: rows including the header
        ColumnCountRole,                // table: cells of the header row
    };
    using ComposerListModel::ComposerListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_items.size()); }

    const QList<ComposerEmbeddedBlock>& items() const { return m_items; }
    // Keeps rows whose block id stays in place, so an editor keeps its state while its text changes.
    void setItems(QList<ComposerEmbeddedBlock> items);

signals:
    void countChanged();

private:
    QList<ComposerEmbeddedBlock> m_items;
};

// The composer of one room, or of one thread of a room: its draft, blocks and chips, the send gate,
// the send with its retry, drafts and typing notices, completion, formatting and block operations.
// The rich text lives in a QTextDocument (the editor's, or one of its own until one is attached);
// formats follow composer/ComposerText.h. Positions are document positions (UTF-16 units).
class ComposerController : public QObject {
    Q_OBJECT
    // ---- What the composer writes in ----
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY roomIDChanged)
    Q_PROPERTY(QString parentID READ parentID WRITE setParentID NOTIFY parentIDChanged)
    Q_PROPERTY(QString draftKey READ draftKey NOTIFY roomIDChanged)
    Q_PROPERTY(bool isThread READ isThread NOTIFY parentIDChanged)

    // ---- The editor's selection (written by the editor) ----
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition NOTIFY selectionChanged)
    Q_PROPERTY(bool isFocused READ isFocused WRITE setFocused NOTIFY isFocusedChanged)

    // ---- Composed text and the send gate ----
    Q_PROPERTY(QString composedText READ composedText NOTIFY contentChanged)
    Q_PROPERTY(int characterCount READ characterCount NOTIFY contentChanged)
    Q_PROPERTY(int messageMaxLength READ messageMaxLength NOTIFY messageMaxLengthChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY contentChanged)
    Q_PROPERTY(bool isDraftEmpty READ isDraftEmpty NOTIFY contentChanged)
    Q_PROPERTY(bool hasUploadedAttachment READ hasUploadedAttachment NOTIFY attachmentsChanged)
    Q_PROPERTY(bool hasUploadInProgress READ hasUploadInProgress NOTIFY attachmentsChanged)
    Q_PROPERTY(bool isWithinLengthLimit READ isWithinLengthLimit NOTIFY gateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY gateChanged)

    // ---- Lines and notices ----
    Q_PROPERTY(QString sendError READ sendErrorText NOTIFY sendErrorChanged)
    Q_PROPERTY(bool hasSendError READ hasSendError NOTIFY sendErrorChanged)
    Q_PROPERTY(QString commandNotice READ commandNoticeText NOTIFY commandNoticeChanged)
    Q_PROPERTY(bool hasCommandNotice READ hasCommandNotice NOTIFY commandNoticeChanged)
    Q_PROPERTY(bool showsStatusLine READ showsStatusLine NOTIFY statusLineChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusLineChanged)
    Q_PROPERTY(bool statusShowsRetry READ statusShowsRetry NOTIFY statusLineChanged)

    // ---- Blocks and chips ----
    Q_PROPERTY(pallix::ComposerBlockListModel* embeddedBlocks READ embeddedBlocksModel CONSTANT)
    Q_PROPERTY(pallix::ComposerAttachmentListModel* pendingAttachments READ pendingAttachmentsModel CONSTANT)

    // ---- Completion and hints ----
    // Each entry: {id, title, slug, isPublic}.
    Q_PROPERTY(QVariantList channelSuggestions READ channelSuggestionsValue NOTIFY suggestionsChanged)
    Q_PROPERTY(QString channelQuery READ channelQueryText NOTIFY suggestionsChanged)
    Q_PROPERTY(bool showsSlashCommandHints READ showsSlashCommandHints NOTIFY suggestionsChanged)
    // Each entry: {name, description}.
    Q_PROPERTY(QVariantList slashCommandHints READ slashCommandHintsValue NOTIFY suggestionsChanged)

    // ---- Formatting, link prompt, pickers ----
    Q_PROPERTY(bool isBoldActive READ isBoldActive NOTIFY formatStateChanged)
    Q_PROPERTY(bool isItalicActive READ isItalicActive NOTIFY formatStateChanged)
    Q_PROPERTY(bool isUnderlineActive READ isUnderlineActive NOTIFY formatStateChanged)
    Q_PROPERTY(bool formattingExpanded READ formattingExpanded WRITE setFormattingExpanded NOTIFY panelsChanged)
    Q_PROPERTY(bool showTablePicker READ showTablePicker WRITE setShowTablePicker NOTIFY panelsChanged)
    Q_PROPERTY(bool showLinkPrompt READ showLinkPrompt WRITE setShowLinkPrompt NOTIFY panelsChanged)
    Q_PROPERTY(bool showEmojiPicker READ showEmojiPicker WRITE setShowEmojiPicker NOTIFY panelsChanged)
    Q_PROPERTY(bool showsFormattingBar READ showsFormattingBar NOTIFY panelsChanged)
    Q_PROPERTY(bool showFileImporter READ showFileImporter WRITE setShowFileImporter NOTIFY panelsChanged)
    Q_PROPERTY(bool showPhotoPicker READ showPhotoPicker WRITE setShowPhotoPicker NOTIFY panelsChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setDropTargeted NOTIFY panelsChanged)
    Q_PROPERTY(QString linkURL READ linkURL WRITE setLinkURL NOTIFY linkChanged)
    Q_PROPERTY(QString linkError READ linkErrorText NOTIFY linkChanged)
    Q_PROPERTY(bool hasLinkError READ hasLinkError NOTIFY linkChanged)
    Q_PROPERTY(QStringList emojiList READ emojiList CONSTANT)

public:
    // Inline format bits for toggleInlineFormat / isInlineFormatActive.
    enum InlineFormat { Italic = 1, Bold = 2, Code = 4 };
    Q_ENUM(InlineFormat)

    static const QString sendFailedText;  // "The message could not be sent. It is still here, ..."
    static const QStringList& emoji();     // the picker's 18 entries, row by row

    explicit ComposerController(QObject* parent = nullptr);
    ~ComposerController() override;

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    QString parentID() const { return m_parentID; }
    void setParentID(const QString& parentID);
    bool isThread() const { return !m_parentID.isEmpty(); }
    // The room id, or room id + ":thread:" + parent id.
    QString draftKey() const;
    // The room record from the store, or one holding only the id.
    Room room() const;

    // The rich text. Until the editor attaches its own document the composer keeps one of its own.
    QTextDocument* document() const { return m_document; }
    // Takes the editor's document (its contents are replaced by the composer's current draft).
    void setDocument(QTextDocument* document);

    int selectionStart() const { return m_selectionStart; }
    int selectionEnd() const { return m_selectionEnd; }
    int cursorPosition() const { return m_cursorPosition; }
    bool hasSelection() const { return m_selectionStart != m_selectionEnd; }
    // The editor reports its selection (start <= end) and caret after every change.
    Q_INVOKABLE void setSelection(int start, int end, int cursorPosition = -1);
    bool isFocused() const { return m_isFocused; }
    void setFocused(bool focused);

    // ---- Draft content ----
    RichRuns draftRuns() const;
    QString draftPlainText() const;
    void setDraftRuns(const RichRuns& runs);
    const QList<ComposerEmbeddedBlock>& embeddedBlocks() const { return m_blocks->items(); }
    void setEmbeddedBlocks(QList<ComposerEmbeddedBlock> blocks);
    const QList<PendingComposerAttachment>& pendingAttachments() const { return m_chips->items(); }
    ComposerBlockListModel* embeddedBlocksModel() const { return m_blocks; }
    ComposerAttachmentListModel* pendingAttachmentsModel() const { return m_chips; }
    std::optional<PendingSend> lastFailedSend() const { return m_lastFailedSend; }

    // ---- Drafts and typing ----
    // Fills the draft and blocks from the store's entry for draftKey ("" when there is none).
    Q_INVOKABLE void loadDraft();
    // Stores the composed Markdown under draftKey (unconditionally).
    Q_INVOKABLE void saveDraft();

    // ---- Send gate and send ----
    QString composedText() const;
    int characterCount() const;
    int messageMaxLength() const;
    bool hasText() const;
    bool isDraftEmpty() const;
    bool hasUploadedAttachment() const;
    bool hasUploadInProgress() const;
    bool isWithinLengthLimit() const;
    bool canSend() const;
    // Sends when the gate holds; the content leaves the editor at once and comes back on failure.
    Q_INVOKABLE void send();
    // Awaitable form of send() for callers that need the outcome (tests); returns at once when the
    // gate does not hold.
    QCoro::Task<void> sendNow();

    // ---- Lines ----
    std::optional<QString> sendError() const { return m_sendError; }
    QString sendErrorText() const { return m_sendError.value_or(QString()); }
    bool hasSendError() const { return m_sendError.has_value(); }
    std::optional<QString> commandNotice() const { return m_commandNotice; }
    QString commandNoticeText() const { return m_commandNotice.value_or(QString()); }
    bool hasCommandNotice() const { return m_commandNotice.has_value(); }
    Q_INVOKABLE void dismissCommandNotice();
    bool showsStatusLine() const;
    QString statusText() const;
    bool statusShowsRetry() const;
    // The "Retry" button of the status line: one sync of the store.
    Q_INVOKABLE void retrySync();
    // The typing line of the room now; "" when nobody types. Read again every second.
    Q_INVOKABLE QString typingLine() const;

    // ---- Attachments ----
    Q_INVOKABLE void openPhotoPicker();
    Q_INVOKABLE void openFileImporter();
    // Picked photos (image files): at most 10 of one pick are taken, each read and checked, then uploaded.
    Q_INVOKABLE void addPickedPhotos(const QList<QUrl>& urls);
    // The file importer's result: one chip per file.
    Q_INVOKABLE void handleFileImport(const QList<QUrl>& urls);
    // The file importer failed: its message becomes the send error; no chip.
    Q_INVOKABLE void handleFileImportError(const QString& message);
    // Keeps the local files of a drop; false (drop refused) when there is none.
    Q_INVOKABLE bool handleDrop(const QList<QUrl>& urls);
    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return m_isDropTargeted; }
    // Appends a chip for a local file and starts its upload; returns the chip id.
    Q_INVOKABLE QString addFile(const QUrl& url);
    // Appends a photo chip for image bytes (from a picker) and starts its check and upload.
    QString addPhotoData(std::function<QCoro::Task<QByteArray>()> load);
    Q_INVOKABLE QString addPhoto(const QUrl& url);
    // Removes the chip; its upload is not stopped, and its result is dropped.
    Q_INVOKABLE void removeAttachment(const QString& id);
    // Changes the chip with that id, if it is still listed (upload tasks find their chip this way).
    void updateChipForTask(const QUuid& id, const std::function<void(PendingComposerAttachment&)>& change);

    // ---- Completion and hints ----
    std::optional<QString> channelQuery() const;
    QString channelQueryText() const { return channelQuery().value_or(QString()); }
    QList<Room> channelSuggestions() const;
    QVariantList channelSuggestionsValue() const;
    // Replaces the "#" word before the caret with "#" + slug (or title) + " ".
    Q_INVOKABLE void insertChannel(const QString& roomID);
    void insertChannel(const Room& room);
    std::optional<QList<SlashCommand>> slashCommandHints() const;
    bool showsSlashCommandHints() const { return slashCommandHints().has_value(); }
    QVariantList slashCommandHintsValue() const;
    // The whole text becomes "/" + name + " ".
    Q_INVOKABLE void applySlashCommand(const QString& name);
    // Return key-down: false (ignored) with Shift, so the editor inserts a line break; otherwise
    // inserts the first channel suggestion or sends, and answers true.
    Q_INVOKABLE bool handleReturnKey(int modifiers);

    // ---- Formatting ----
    Q_INVOKABLE bool isInlineFormatActive(int bit) const;
    bool isBoldActive() const { return isInlineFormatActive(Bold); }
    bool isItalicActive() const { return isInlineFormatActive(Italic); }
    bool isUnderlineActive() const;
    Q_INVOKABLE void toggleInlineFormat(int bit);
    Q_INVOKABLE void toggleUnderline();
    Q_INVOKABLE void toggleFormatting();
    Q_INVOKABLE void toggleEmojiPicker();
    Q_INVOKABLE void openTablePicker();
    Q_INVOKABLE void insertEmoji(const QString& emoji);
    bool formattingExpanded() const { return m_formattingExpanded; }
    void setFormattingExpanded(bool value);
    bool showTablePicker() const { return m_showTablePicker; }
    void setShowTablePicker(bool value);
    bool showLinkPrompt() const { return m_showLinkPrompt; }
    void setShowLinkPrompt(bool value);
    bool showEmojiPicker() const { return m_showEmojiPicker; }
    void setShowEmojiPicker(bool value);
    bool showsFormattingBar() const { return m_formattingExpanded || m_showTablePicker || m_showLinkPrompt; }
    bool showFileImporter() const { return m_showFileImporter; }
    void setShowFileImporter(bool value);
    bool showPhotoPicker() const { return m_showPhotoPicker; }
    void setShowPhotoPicker(bool value);
    QStringList emojiList() const { return emoji(); }

    // ---- Link prompt ----
    QString linkURL() const { return m_linkURL; }
    void setLinkURL(const QString& url);
    std::optional<QString> linkError() const { return m_linkError; }
    QString linkErrorText() const { return m_linkError.value_or(QString()); }
    bool hasLinkError() const { return m_linkError.has_value(); }
    Q_INVOKABLE void openLinkPrompt();
    Q_INVOKABLE void cancelLinkPrompt();
    // Checks the address; on success links the selection saved at opening (or inserts the address).
    Q_INVOKABLE void applyLink();
    // The link an address gives, or the error sentence (http, https and mailto only).
    struct LinkCheck {
        std::optional<QUrl> url;
        QString error;
    };
    static LinkCheck checkLinkAddress(const QString& typed);

    // ---- Blocks ----
    Q_INVOKABLE void insertCodeBlock();
    Q_INVOKABLE void insertTable(int columns, int rows);
    Q_INVOKABLE void removeEmbeddedBlock(const QString& id);
    void removeEmbeddedBlock(const QUuid& id);
    // Writes over the first block with that id; nothing when there is none.
    void replaceEmbeddedBlock(const QUuid& id, const ComposerEmbeddedBlock& block);
    // Editor writes: nothing happens when the block is gone or of the other kind.
    Q_INVOKABLE void setCodeSource(const QString& id, const QString& source);
    Q_INVOKABLE void setTableCell(const QString& id, int row, int column, const QString& text);

signals:
    void storeChanged();
    void accountsChanged();
    void roomIDChanged();
    void parentIDChanged();
    void selectionChanged();
    void isFocusedChanged();
    void contentChanged();
    void attachmentsChanged();
    void gateChanged();
    void messageMaxLengthChanged();
    void sendErrorChanged();
    void commandNoticeChanged();
    void statusLineChanged();
    // The store's typing notices changed, or the room did: typingLine() may read otherwise.
    void typingChanged();
    void suggestionsChanged();
    void formatStateChanged();
    void panelsChanged();
    void linkChanged();
    // The composer asks the editor to take (true) or give up (false) keyboard focus.
    void focusRequested(bool focused);
    // A send task finished (ok false on failure); for views and tests.
    void sendFinished(bool ok);
    // A chip's upload task finished (whatever became of the chip).
    void uploadFinished(const QString& id);

private:
    void attachDocument(QTextDocument* document);
    void onContentsChange(int position, int removed, int added);
    void draftDidChange();
    void blocksDidChange();
    void setSendError(std::optional<QString> error);
    void setCommandNotice(std::optional<QString> notice);
    void setChips(QList<PendingComposerAttachment> chips);
    void updateChip(const QUuid& id, const std::function<void(PendingComposerAttachment&)>& change);
    bool hasChip(const QUuid& id) const;
    void setLinkError(std::optional<QString> error);
    void emitGate();
    std::optional<QString> textBeforeCaret() const;
    QString composeNow() const;
    void refreshTypingFormat();
    void applySelectionFormat(const std::function<void(QTextCharFormat&)>& change);

    static QCoro::Task<void> sendTask(QPointer<ComposerController> self, PallixStore* store, QString text,
                                      Room room, std::optional<QString> parentID, PendingSend pending,
                                      RichRuns keptDraft, QList<ComposerEmbeddedBlock> keptBlocks,
                                      QList<PendingComposerAttachment> keptChips);
    static QCoro::Task<void> fileUploadTask(QPointer<ComposerController> self, QPointer<PallixStore> store,
                                            QString path, Room room, QUuid chipID);
    static QCoro::Task<void> photoUploadTask(QPointer<ComposerController> self, QPointer<PallixStore> store,
                                             std::function<QCoro::Task<QByteArray>()> load, Room room,
                                             QUuid chipID, QString name);

    QPointer<PallixStore> m_store;
    QPointer<AccountStore> m_accounts;
    QString m_roomID;
    QString m_parentID;
    QTextDocument* m_ownDocument = nullptr;
    QPointer<QTextDocument> m_document;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_cursorPosition = 0;
    bool m_isFocused = false;
    ComposerBlockListModel* m_blocks = nullptr;
    ComposerAttachmentListModel* m_chips = nullptr;
    std::optional<QString> m_sendError;
    std::optional<QString> m_commandNotice;
    std::optional<PendingSend> m_lastFailedSend;
    bool m_formattingExpanded = false;
    bool m_showTablePicker = false;
    bool m_showLinkPrompt = false;
    bool m_showEmojiPicker = false;
    bool m_showFileImporter = false;
    bool m_showPhotoPicker = false;
    bool m_isDropTargeted = false;
    QString m_linkURL = QStringLiteral("https://");
    std::optional<QString> m_linkError;
    int m_linkSelectionStart = 0;
    int m_linkSelectionEnd = 0;
    // Attributes for the next typed characters after a toggle at the caret (unset: the neighbour's).
    std::optional<QTextCharFormat> m_typingFormat;
    int m_typingPosition = -1;
    // The composed text is read by several properties per change; computed once per content.
    mutable std::optional<QString> m_composed;
    bool m_loading = false;
    bool m_applyingFormat = false;
    QList<QMetaObject::Connection> m_storeConnections;
    QList<QMetaObject::Connection> m_accountConnections;
};

} // namespace pallix
