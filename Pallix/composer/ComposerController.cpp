/*
 * Holds the draft of one room or thread and turns it into a sent message. Edits arrive through
 * onContentsChange or blocksDidChange, which drop the cached composed text, announce the change
 * and save the draft; m_loading suppresses the saving while content is put in by code. sendNow
 * empties the composer before it waits for the server, and sendTask puts everything back if the
 * send fails. Attachments, completion and formatting are child objects that call back into this
 * one. After setting the room or parent, loadDraft has to be called to bring in that key's text.
 */
#include "composer/ComposerController.h"

#include "accounts/AccountStore.h"
#include "client/ErrorText.h"
#include "composer/ComposerText.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

namespace pallix {

namespace ct = composertext;

const QString ComposerController::sendFailedText =
    QStringLiteral("The message could not be sent. It is still here, so you can try again.");

ComposerController::ComposerController(QObject* parent)
    : QObject(parent)
    , m_ownDocument(new QTextDocument(this)) {
    // First connection, so every later reader of contentChanged sees the new text.
    connect(this, &ComposerController::contentChanged, this, [this] { m_composed.reset(); });
    m_attachments = new ComposerAttachments(*this);
    m_completion = new ComposerCompletion(*this);
    m_formatting = new ComposerFormatting(*this);
    connect(m_attachments, &ComposerAttachments::attachmentsChanged, this, &ComposerController::gateChanged);
    connect(m_formatting, &ComposerFormatting::blocksChanged, this, &ComposerController::blocksDidChange);
    // Comes last, because from here on an edit can reach onContentsChange, which composes the
    // draft and so needs m_formatting.
    attachDocument(m_ownDocument);
}

ComposerController::~ComposerController() = default;

// ---- Inputs ----

void ComposerController::setStore(PallixStore* store) {
    if (m_store == store) {
        return;
    }
    // The connections are kept as handles because one of them has m_completion as its receiver;
    // disconnecting the old store from this object alone would leave that one in place.
    for (const auto& connection : std::as_const(m_storeConnections)) {
        disconnect(connection);
    }
    m_storeConnections.clear();
    m_store = store;
    if (store) {
        for (auto signal : {&PallixStore::syncErrorChanged, &PallixStore::showsReconnectNoticeChanged,
                            &PallixStore::isShowingCachedContentChanged}) {
            m_storeConnections.append(connect(store, signal, this, &ComposerController::statusLineChanged));
        }
        m_storeConnections.append(connect(store, &PallixStore::roomsChanged, m_completion,
                                          &ComposerCompletion::suggestionsChanged));
        m_storeConnections.append(
            connect(store, &PallixStore::typingUntilChanged, this, &ComposerController::typingChanged));
    }
    // Sent for a null store too, so that lines derived from the old store disappear.
    emit storeChanged();
    emit typingChanged();
    emit statusLineChanged();
}

void ComposerController::setAccounts(AccountStore* accounts) {
    if (m_accounts == accounts) {
        return;
    }
    for (const auto& connection : std::as_const(m_accountConnections)) {
        disconnect(connection);
    }
    m_accountConnections.clear();
    m_accounts = accounts;
    if (accounts) {
        // The limit is part of canSend, so the gate is announced along with it.
        m_accountConnections.append(connect(accounts, &AccountStore::messageMaxLengthChanged, this, [this] {
            emit messageMaxLengthChanged();
            emit gateChanged();
        }));
        for (auto signal : {&AccountStore::supportsCommandsChanged, &AccountStore::commandsChanged}) {
            m_accountConnections.append(connect(accounts, signal, this, [this] {
                emit contentChanged(); // a command's text is written without escapes
                emit gateChanged();
            }));
        }
    }
    emit accountsChanged();
    emit messageMaxLengthChanged();
    emit gateChanged();
}

void ComposerController::setRoomID(const QString& roomID) {
    if (m_roomID != roomID) {
        // Changes only the key. The document still holds the old text until loadDraft is called,
        // and an edit made before then would be saved under the new room.
        m_roomID = roomID;
        emit roomIDChanged();
        emit typingChanged();
    }
}

void ComposerController::setParentID(const QString& parentID) {
    if (m_parentID != parentID) {
        m_parentID = parentID;
        emit parentIDChanged();
        emit roomIDChanged(); // the draft key
    }
}

QString ComposerController::draftKey() const {
    // Room "r1" alone gives "r1"; with parent "m9" it gives "r1:thread:m9". A room and each of its
    // threads thus keep separate drafts.
    return m_parentID.isEmpty() ? m_roomID : m_roomID + QStringLiteral(":thread:") + m_parentID;
}

Room ComposerController::room() const {
    if (m_store) {
        for (const Room& room : m_store->rooms()) {
            if (room.id == m_roomID) {
                return room;
            }
        }
    }
    // For a room the store does not list, a Room with only its id set is returned, so callers
    // still have a target.
    Room room;
    room.id = m_roomID;
    return room;
}

// ---- Document and selection ----

void ComposerController::setDocument(QTextDocument* document) {
    if (!document) {
        document = m_ownDocument;
    }
    if (document == m_document) {
        return;
    }
    // Must be read before attachDocument, which replaces the document that draftRuns reads.
    const RichRuns runs = draftRuns();
    attachDocument(document);
    // Copying the text across is not typing: without the flag it would write the draft and send a
    // typing notice. The flag also silences the change signals, so they are emitted by hand below.
    m_loading = true;
    ct::setRuns(*document, runs);
    m_loading = false;
    m_typingFormat.reset();
    emit contentChanged();
    emit gateChanged();
}

void ComposerController::attachDocument(QTextDocument* document) {
    if (m_document) {
        // This also removes the destroyed handler of a document that is being replaced, so its
        // later deletion does not pull the composer back to its own document.
        disconnect(m_document, nullptr, this, nullptr);
    }
    m_document = document;
    // Without a layout a document reports no contentsChange.
    document->documentLayout();
    connect(document, &QTextDocument::contentsChange, this, &ComposerController::onContentsChange);
    if (document != m_ownDocument) {
        // The editor went away first: keep working on a document of our own (empty, like the editor).
        connect(document, &QObject::destroyed, this, [this] {
            // Cleared first so that attachDocument does not try to disconnect from the object that
            // is being destroyed.
            m_document = nullptr;
            attachDocument(m_ownDocument);
            m_loading = true; // nothing is stored or announced for this
            m_ownDocument->clear();
            m_loading = false;
        });
    }
}

void ComposerController::setSelection(int start, int end, int cursorPosition) {
    // The count includes the final paragraph separator, so the last valid position is one less. In
    // a text of 5 characters, (9, 2, -1) clamps to 5 and 2, is swapped to 2 and 5, and puts the
    // cursor at 5.
    const int length = m_document ? m_document->characterCount() - 1 : 0;
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    if (start > end) {
        std::swap(start, end);
    }
    if (cursorPosition < 0) {
        cursorPosition = end;
    }
    cursorPosition = std::clamp(cursorPosition, 0, length);
    if (start == m_selectionStart && end == m_selectionEnd && cursorPosition == m_cursorPosition) {
        return;
    }
    m_selectionStart = start;
    m_selectionEnd = end;
    m_cursorPosition = cursorPosition;
    // A toggle lasts only while the caret stays at the position it was made for, with nothing
    // selected. onContentsChange moves that position along with the typing.
    if (m_typingFormat && (start != end || start != m_typingPosition)) {
        m_typingFormat.reset(); // the caret moved away from where the toggle was made
    }
    emit selectionChanged();
}

void ComposerController::setFocused(bool focused) {
    if (m_isFocused != focused) {
        m_isFocused = focused;
        emit isFocusedChanged();
    }
}

void ComposerController::requestFocus(bool focused) {
    setFocused(focused);
    // Sent even if the flag already had this value, so a repeated request still reaches the
    // editor.
    emit focusRequested(focused);
}

void ComposerController::setTypingFormat(const QTextCharFormat& format, int position) {
    m_typingFormat = format;
    m_typingPosition = position;
}

// Called for each change to the document, by the user or by code. It applies a pending format
// toggle, keeps the selection inside the text, and then announces and saves the draft.
void ComposerController::onContentsChange(int position, int removed, int added) {
    // Comes before the m_loading test, so that text put in by code cannot leave an outdated
    // composed text behind.
    m_composed.reset();
    if (m_loading) {
        return;
    }
    if (!m_applyingFormat && m_typingFormat && added > 0 && position == m_typingPosition) {
        // Characters typed at the caret after a toggle take the toggled attributes.
        const QTextCharFormat format = *m_typingFormat;
        // Moves on with the typing: a toggle at 5 followed by one character makes this 6, so the
        // next character takes the format too and setSelection(6, 6) keeps the toggle.
        m_typingPosition = position + added;
        // Queued because the document is still reporting its change, and formatting it from inside
        // that signal would edit it again halfway through.
        QMetaObject::invokeMethod(
            this,
            [this, format, position, added] {
                // By the time this runs the document may be gone, replaced or shorter, and the
                // range may no longer exist.
                if (!m_document || position + added > m_document->characterCount() - 1) {
                    return;
                }
                QTextCursor cursor(m_document);
                cursor.setPosition(position);
                cursor.setPosition(position + added, QTextCursor::KeepAnchor);
                // Setting the format changes the document and leads back into onContentsChange.
                // The flag keeps that from being taken for typing, while the formatted draft is
                // still announced and saved.
                m_applyingFormat = true;
                cursor.setCharFormat(format);
                m_applyingFormat = false;
            },
            Qt::QueuedConnection);
    } else if (!m_applyingFormat && m_typingFormat && (added > 0 || removed > 0)) {
        // An insertion elsewhere or a deletion ends the pending toggle.
        m_typingFormat.reset();
    }
    const int length = m_document->characterCount() - 1;
    // A deletion can leave the stored positions past the end before the editor reports its new
    // selection.
    if (m_selectionStart > length || m_selectionEnd > length || m_cursorPosition > length) {
        m_selectionStart = std::min(m_selectionStart, length);
        m_selectionEnd = std::min(m_selectionEnd, length);
        m_cursorPosition = std::min(m_cursorPosition, length);
        emit selectionChanged();
    }
    emit contentChanged();
    emit gateChanged();
    draftDidChange();
}

RichRuns ComposerController::draftRuns() const {
    return m_document ? ct::readRuns(*m_document) : RichRuns();
}

QString ComposerController::draftPlainText() const {
    return m_document ? ct::plainText(*m_document) : QString();
}

void ComposerController::setDraftRuns(const RichRuns& runs) {
    // Clearing an empty document would cause a needless draft write and typing notice.
    if (runs.isEmpty() && m_document->isEmpty()) {
        return;
    }
    m_typingFormat.reset();
    // Goes through onContentsChange like typing, so the stored draft follows. loadDraft sets
    // m_loading to avoid exactly that.
    ct::setRuns(*m_document, runs);
}

void ComposerController::blocksDidChange() {
    m_composed.reset();
    emit contentChanged();
    emit gateChanged();
    // loadDraft sets the blocks while m_loading is true, and the draft it has just read must not
    // be written back. A block change sends no typing notice, unlike draftDidChange.
    if (!m_loading) {
        saveDraft();
    }
}

// ---- Drafts and typing ----

void ComposerController::loadDraft() {
    // Without a store or a stored draft this is an empty string, and loading it replaces whatever
    // the composer held.
    const QString stored = m_store ? m_store->drafts().value(draftKey()) : QString();
    ComposerContent content = composerContent(stored);
    // Loading is not typing: no draft write and no typing notice for it.
    m_loading = true;
    m_typingFormat.reset();
    ct::setRuns(*m_document, content.draft);
    m_composed.reset();
    // Stays inside the loading section, because the change of blocks leads to blocksDidChange,
    // which would otherwise save.
    m_formatting->setEmbeddedBlocks(std::move(content.blocks));
    m_loading = false;
    emit contentChanged();
    emit gateChanged();
}

void ComposerController::saveDraft() {
    // Without a room there is no key to store the draft under.
    if (m_store && !m_roomID.isEmpty()) {
        m_store->setDraft(draftKey(), composedText());
    }
}

void ComposerController::draftDidChange() {
    saveDraft();
    if (m_store && !m_roomID.isEmpty()) {
        // Text of blanks only counts as not typing, and so does clearing the draft after a send.
        // Embedded blocks are not considered.
        m_store->setTyping(!draftPlainText().trimmed().isEmpty(), m_roomID);
    }
}

// ---- Send gate ----

QString ComposerController::composedText() const {
    // Cached because drafts, the character count and the send gate all read it, and composing goes
    // through the whole document. A change to the text, the blocks or the supported commands
    // resets it.
    if (!m_composed) {
        m_composed = composeNow();
    }
    return *m_composed;
}

QString ComposerController::composeNow() const {
    const RichRuns runs = draftRuns();
    // A slash command goes to the Space as typed: its arguments are not Markdown.
    static const QRegularExpression command(QStringLiteral("^/[a-z]+(?:\\s|$)"));
    bool raw = false;
    if (m_accounts && m_accounts->supportsCommands()) {
        const QString plain = runs.plainText().trimmed();
        // "/join dev" and "/help" match; "/home/x" does not, because a slash follows the letters,
        // so it is escaped like ordinary text.
        raw = command.match(plain).hasMatch();
        for (const TextRun& run : runs.runs()) {
            // One run with formatting or a link is enough to treat the text as Markdown again,
            // since raw text could not carry it.
            raw = raw && run.intents == InlinePlain && !run.underline && run.link.isEmpty();
        }
    }
    return markdownForComposer(runs, m_formatting->embeddedBlocks(), !raw);
}

int ComposerController::characterCount() const {
    return int(pallix::characterCount(composedText()));
}

int ComposerController::messageMaxLength() const {
    return m_accounts ? int(m_accounts->messageMaxLength()) : 16000;
}

bool ComposerController::hasText() const {
    return !composedText().trimmed().isEmpty();
}

bool ComposerController::isDraftEmpty() const {
    return m_document->isEmpty() && m_formatting->embeddedBlocks().isEmpty();
}

bool ComposerController::isWithinLengthLimit() const {
    return characterCount() <= messageMaxLength();
}

bool ComposerController::canSend() const {
    // A single unfinished attachment blocks the send even if there is text. An uploaded attachment
    // alone, with no text, is enough to send.
    return (hasText() || m_attachments->hasUploadedAttachment()) && isWithinLengthLimit() &&
           !m_attachments->hasUploadInProgress();
}

// ---- Send ----

void ComposerController::send() {
    detach(sendNow(), "composer send");
}

QCoro::Task<void> ComposerController::sendNow() {
    // Taken before the draft is cleared below; it is also the text a retry is compared with.
    const QString text = composedText();
    if (!canSend() || !m_store) {
        co_return;
    }
    m_formatting->setShowEmojiPicker(false);
    QList<PendingComposerAttachment> sentChips;
    QStringList attachmentIDs;
    for (const PendingComposerAttachment& chip : m_attachments->pendingAttachments()) {
        if (chip.isUploaded()) {
            sentChips.append(chip);
            attachmentIDs.append(chip.attachment->id);
        }
    }
    // The same text with the same attachments, in the same order, counts as a retry and keeps its
    // client identifier, so both attempts carry the same one. Any edit makes it a new message with
    // a new identifier.
    const bool retry = m_lastFailedSend && m_lastFailedSend->text == text &&
                       m_lastFailedSend->attachmentIDs == attachmentIDs;
    const PendingSend pending{retry ? m_lastFailedSend->clientMessageID : newClientIdentifier(), text,
                              attachmentIDs};
    // These copies are the only way back if the send fails, since the composer is emptied next.
    const RichRuns keptDraft = draftRuns();
    const QList<ComposerEmbeddedBlock> keptBlocks = m_formatting->embeddedBlocks();

    // Emptied before the wait, so the user can write the next message meanwhile. Clearing also
    // empties the stored draft and ends the typing notice.
    setDraftRuns(RichRuns());
    m_formatting->setEmbeddedBlocks({});
    QList<PendingComposerAttachment> remaining;
    for (const PendingComposerAttachment& chip : m_attachments->pendingAttachments()) {
        if (!chip.isUploaded()) {
            remaining.append(chip);
        }
    }
    m_attachments->setChips(remaining);
    setSendError(std::nullopt);

    // Every argument named: GCC 12 mishandles temporaries inside a co_await expression.
    QPointer<ComposerController> self(this);
    PallixStore* store = m_store;
    Room target = room();
    std::optional<QString> parent;
    if (!m_parentID.isEmpty()) {
        parent = m_parentID;
    }
    QCoro::Task<void> task = sendTask(self, store, text, std::move(target), std::move(parent), pending,
                                      keptDraft, keptBlocks, sentChips);
    co_await std::move(task);
}

// Sends one message and settles the outcome: on success it forgets a matching failed send, on
// failure it restores the draft. It is static and takes its data by value, because the composer
// may be closed while the server answers.
QCoro::Task<void> ComposerController::sendTask(QPointer<ComposerController> self, PallixStore* storePtr,
                                               QString text, Room room, std::optional<QString> parentID,
                                               PendingSend pending, RichRuns keptDraft,
                                               QList<ComposerEmbeddedBlock> keptBlocks,
                                               QList<PendingComposerAttachment> keptChips) {
    QPointer<PallixStore> store(storePtr);
    // Read before the wait, while both objects are known to exist. Afterwards the composer may be
    // gone or show another room, and the account may have changed.
    const QString key = self->draftKey();
    const qint64 generation = store->accountGeneration();
    std::exception_ptr failure;
    std::optional<QString> notice;
    try {
        notice =
            co_await store->sendMessage(text, room, parentID, pending.attachmentIDs, pending.clientMessageID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (self) {
            self->setCommandNotice(notice);
            // Only the send that failed is forgotten: another message going through in between
            // must not cost the failed one its identifier.
            if (self->m_lastFailedSend == pending) {
                self->m_lastFailedSend.reset();
            }
            emit self->sendFinished(true);
        }
        co_return;
    }
    if (!self) {
        // The composer was closed meanwhile: keep the text as the key's draft rather than lose it,
        // unless the account changed or something new was written there.
        if (store && store->accountGeneration() == generation && store->drafts().value(key).isEmpty()) {
            store->setDraft(key, markdownForComposer(keptDraft, keptBlocks));
        }
        co_return;
    }
    // Lets the next sendNow recognise a retry. If the draft is merged with newer text below, the
    // composed text differs and a new identifier is used.
    self->m_lastFailedSend = pending;
    ComposerFormatting* formatting = self->m_formatting;
    const bool untouched = self->m_document->isEmpty() && formatting->embeddedBlocks().isEmpty();
    if (untouched) {
        self->setDraftRuns(keptDraft);
        formatting->setEmbeddedBlocks(keptBlocks);
    } else {
        // The failed message goes first: if "hello" failed while "more" was being written, the
        // draft becomes "hello", a line break and "more". The blocks are joined in the same order.
        RichRuns merged = keptDraft;
        TextRun newline;
        newline.text = QStringLiteral("\n");
        merged.append(newline);
        merged.append(self->draftRuns());
        self->setDraftRuns(merged);
        formatting->setEmbeddedBlocks(keptBlocks + formatting->embeddedBlocks());
    }
    // These chips are already uploaded, so a retry uses their attachments without another upload.
    self->m_attachments->setChips(keptChips + self->m_attachments->pendingAttachments());
    self->setSendError(errorMessage(failure, sendFailedText));
    emit self->sendFinished(false);
}

// ---- Lines ----

void ComposerController::setSendError(std::optional<QString> error) {
    if (m_sendError != error) {
        m_sendError = std::move(error);
        emit sendErrorChanged();
    }
}

void ComposerController::setCommandNotice(std::optional<QString> notice) {
    if (m_commandNotice != notice) {
        m_commandNotice = std::move(notice);
        emit commandNoticeChanged();
    }
}

void ComposerController::dismissCommandNotice() {
    setCommandNotice(std::nullopt);
}

bool ComposerController::showsStatusLine() const {
    return m_store && (m_store->showsReconnectNotice() || m_store->syncError().has_value() ||
                       m_store->isShowingCachedContent());
}

QString ComposerController::statusText() const {
    if (!m_store) {
        return {};
    }
    // An error wins over the notice about cached content. The last text is the fallback and is
    // returned even when nothing is wrong, so showsStatusLine has to decide whether the line
    // appears.
    if (const auto error = m_store->syncError()) {
        return *error;
    }
    if (m_store->isShowingCachedContent()) {
        return QStringLiteral("Showing downloaded messages. Connecting…");
    }
    return QStringLiteral("Reconnecting live updates… You can keep writing.");
}

bool ComposerController::statusShowsRetry() const {
    // Only a sync error offers a retry; the cached and reconnecting states show text alone.
    return m_store && m_store->syncError().has_value();
}

void ComposerController::retrySync() {
    if (m_store) {
        // Detached, so the caller does not wait. The result shows through the store's signals,
        // which setStore connects to statusLineChanged.
        detach(m_store->syncNow(), "composer retry sync");
    }
}

QString ComposerController::typingLine() const {
    return m_store ? m_store->typingNames(m_roomID) : QString();
}

} // namespace pallix
