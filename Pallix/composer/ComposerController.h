#pragma once

#include "accounts/AccountStore.h"
#include "composer/ComposerAttachments.h"
#include "composer/ComposerCompletion.h"
#include "composer/ComposerFormatting.h"
#include "composer/ComposerMarkdown.h"
#include "composer/ComposerTypes.h"
#include "model/Room.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextDocument>

#include <optional>

#include <qcoro/qcorotask.h>

namespace pallix {

// The composer of one room, or of one thread of a room: the draft and its sending (the send gate,
// the send with its retry, stored drafts, typing notices and the lines under the card). The other
// concerns are parts of it, each an object of its own: attachments (the chips and their uploads),
// completion (channel suggestions and slash commands) and formatting (inline formats, the panels,
// the link prompt, and the embedded code blocks and tables).
// The rich text lives in a QTextDocument (the editor's, or one of its own until one is attached);
// formats follow composer/ComposerText.h. Positions are document positions (UTF-16 units).
class ComposerController : public QObject {
    Q_OBJECT
    // ---- What the composer writes in ----
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY roomIDChanged FINAL)
    Q_PROPERTY(QString parentID READ parentID WRITE setParentID NOTIFY parentIDChanged FINAL)
    Q_PROPERTY(QString draftKey READ draftKey NOTIFY roomIDChanged FINAL)
    Q_PROPERTY(bool isThread READ isThread NOTIFY parentIDChanged FINAL)

    // ---- The parts ----
    Q_PROPERTY(pallix::ComposerAttachments* attachments READ attachments CONSTANT FINAL)
    Q_PROPERTY(pallix::ComposerCompletion* completion READ completion CONSTANT FINAL)
    Q_PROPERTY(pallix::ComposerFormatting* formatting READ formatting CONSTANT FINAL)

    // ---- The editor's selection (written by the editor) ----
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionChanged FINAL)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged FINAL)
    Q_PROPERTY(int cursorPosition READ cursorPosition NOTIFY selectionChanged FINAL)
    Q_PROPERTY(bool isFocused READ isFocused WRITE setFocused NOTIFY isFocusedChanged FINAL)

    // ---- Composed text and the send gate ----
    Q_PROPERTY(QString composedText READ composedText NOTIFY contentChanged FINAL)
    Q_PROPERTY(int characterCount READ characterCount NOTIFY contentChanged FINAL)
    Q_PROPERTY(int messageMaxLength READ messageMaxLength NOTIFY messageMaxLengthChanged FINAL)
    Q_PROPERTY(bool hasText READ hasText NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool isDraftEmpty READ isDraftEmpty NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool isWithinLengthLimit READ isWithinLengthLimit NOTIFY gateChanged FINAL)
    Q_PROPERTY(bool canSend READ canSend NOTIFY gateChanged FINAL)

    // ---- Lines and notices ----
    Q_PROPERTY(QString sendError READ sendErrorText NOTIFY sendErrorChanged FINAL)
    Q_PROPERTY(bool hasSendError READ hasSendError NOTIFY sendErrorChanged FINAL)
    Q_PROPERTY(QString commandNotice READ commandNoticeText NOTIFY commandNoticeChanged FINAL)
    Q_PROPERTY(bool hasCommandNotice READ hasCommandNotice NOTIFY commandNoticeChanged FINAL)
    Q_PROPERTY(bool showsStatusLine READ showsStatusLine NOTIFY statusLineChanged FINAL)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusLineChanged FINAL)
    Q_PROPERTY(bool statusShowsRetry READ statusShowsRetry NOTIFY statusLineChanged FINAL)

public:
    static const QString sendFailedText; // "The message could not be sent. It is still here, ..."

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

    ComposerAttachments* attachments() const { return m_attachments; }
    ComposerCompletion* completion() const { return m_completion; }
    ComposerFormatting* formatting() const { return m_formatting; }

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
    // Moves the keyboard focus to (true) or away from (false) the editor.
    void requestFocus(bool focused);

    // ---- Draft content ----
    RichRuns draftRuns() const;
    QString draftPlainText() const;
    void setDraftRuns(const RichRuns& runs);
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
    void setSendError(std::optional<QString> error);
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

    // ---- The attributes of the next typed characters ----
    // After a format toggle at the caret, characters typed there take the toggled attributes;
    // unset, they take their neighbour's.
    std::optional<QTextCharFormat> typingFormat() const { return m_typingFormat; }
    void setTypingFormat(const QTextCharFormat& format, int position);
    void clearTypingFormat() { m_typingFormat.reset(); }

signals:
    void storeChanged();
    void accountsChanged();
    void roomIDChanged();
    void parentIDChanged();
    void selectionChanged();
    void isFocusedChanged();
    void contentChanged();
    void gateChanged();
    void messageMaxLengthChanged();
    void sendErrorChanged();
    void commandNoticeChanged();
    void statusLineChanged();
    // The store's typing notices changed, or the room did: typingLine() may read otherwise.
    void typingChanged();
    // The composer asks the editor to take (true) or give up (false) keyboard focus.
    void focusRequested(bool focused);
    // A send task finished (ok false on failure); for views and tests.
    void sendFinished(bool ok);

private:
    void attachDocument(QTextDocument* document);
    void onContentsChange(int position, int removed, int added);
    void draftDidChange();
    // The embedded blocks changed (the formatting part holds them).
    void blocksDidChange();
    void setCommandNotice(std::optional<QString> notice);
    QString composeNow() const;

    static QCoro::Task<void> sendTask(QPointer<ComposerController> self, PallixStore* store, QString text,
                                      Room room, std::optional<QString> parentID, PendingSend pending,
                                      RichRuns keptDraft, QList<ComposerEmbeddedBlock> keptBlocks,
                                      QList<PendingComposerAttachment> keptChips);

    QPointer<PallixStore> m_store;
    QPointer<AccountStore> m_accounts;
    QString m_roomID;
    QString m_parentID;
    QTextDocument* m_ownDocument = nullptr;
    QPointer<QTextDocument> m_document;
    ComposerAttachments* m_attachments = nullptr;
    ComposerCompletion* m_completion = nullptr;
    ComposerFormatting* m_formatting = nullptr;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_cursorPosition = 0;
    bool m_isFocused = false;
    std::optional<QString> m_sendError;
    std::optional<QString> m_commandNotice;
    std::optional<PendingSend> m_lastFailedSend;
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
