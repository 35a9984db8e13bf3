/*
 * Keeps a copy of one message, found in the store by room and message ID, and works out from it,
 * the rights and the saved flag what a bubble's buttons and menu show. A new store or ID, or news
 * of the room's messages, leads to refresh(), which swaps the copy and signals only if it differs.
 * Requests to the store run in detached coroutines that are given copies and QPointers, since the
 * model or the store may be destroyed while one is waiting.
 */
#include "MessageActionsModel.h"
#include "store/ViewInputs.h"

#include "accounts/AccountStore.h"
#include "common/CopyActions.h"
#include "store/Store.h"
#include "support/Async.h"

namespace pallix {

namespace {

QString menuKind(MessageMenuEntry entry) {
    switch (entry) {
    case MessageMenuEntry::Save:
        return QStringLiteral("save");
    case MessageMenuEntry::ReplyInThread:
        return QStringLiteral("thread");
    case MessageMenuEntry::CopyText:
        return QStringLiteral("copyText");
    case MessageMenuEntry::CopyLink:
        return QStringLiteral("copyLink");
    case MessageMenuEntry::Edit:
        return QStringLiteral("edit");
    case MessageMenuEntry::Delete:
        return QStringLiteral("delete");
    }
    return {};
}

} // namespace

MessageActionsModel::MessageActionsModel(QObject* parent)
    : QObject(parent) {}

void MessageActionsModel::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        // The signal names a room but no message, so a change to any message of this room leads to
        // a new lookup.
        connect(m_store, &PallixStore::messagesChanged, this, [this](const QString& roomID) {
            if (roomID == m_roomID) {
                refresh();
            }
        });
    }
    emit storeChanged();
    refresh();
}

void MessageActionsModel::setAccounts(AccountStore* accounts) {
    if (switchSource(this, m_accounts, accounts)) {
        emit accountsChanged();
    }
}

// The lookup needs both IDs. When they are set one after the other, the first refresh() pairs a
// new ID with an old one and may find no message until the second is set.
void MessageActionsModel::setRoomID(const QString& id) {
    if (assignInput(m_roomID, id)) {
        emit messageChanged();
        refresh();
    }
}

void MessageActionsModel::setMessageID(const QString& id) {
    if (assignInput(m_messageID, id)) {
        emit messageChanged();
        refresh();
    }
}

void MessageActionsModel::setInThread(bool inThread) {
    if (assignInput(m_inThread, inThread)) {
        emit messageChanged();
        // menuEntries depends on inThread but notifies through rightsChanged, so both signals are
        // needed.
        emit rightsChanged();
    }
}

void MessageActionsModel::setCanEdit(bool canEdit) {
    if (assignInput(m_rights.canEdit, canEdit)) {
        emit rightsChanged();
    }
}

void MessageActionsModel::setCanDelete(bool canDelete) {
    if (assignInput(m_rights.canDelete, canDelete)) {
        emit rightsChanged();
    }
}

void MessageActionsModel::setSaved(bool saved) {
    if (assignInput(m_saved, saved)) {
        // The menu's save entry names the saved state too.
        emit savedChanged();
        emit rightsChanged();
    }
}

void MessageActionsModel::refresh() {
    std::optional<Message> message;
    if (m_store) {
        if (const Message* found = m_store->findMessage(m_roomID, m_messageID)) {
            message = *found;
        }
    }
    // Most changes of the room concern other messages: the bubble hears of its own only.
    if (m_message == message) {
        return;
    }
    m_message = std::move(message);
    emit rightsChanged();
    // saveEnabled is worked out from the message but notifies through savedChanged, so
    // rightsChanged alone would leave it stale.
    emit savedChanged();
}

QVariantList MessageActionsModel::menuEntries() const {
    QVariantList list;
    if (!m_message) {
        return list;
    }
    const bool saved = isSaved();
    for (const MessageMenuEntry entry : messageMenuEntries(*m_message, m_rights, m_inThread)) {
        // Save is the only entry that can be disabled, and it goes by the menu's own busy flag,
        // not the toolbar's.
        const bool enabled = entry != MessageMenuEntry::Save || saveButtonEnabled(*m_message, m_menuSaveBusy);
        list.append(QVariantMap{{"kind", menuKind(entry)},
                                {"title", messageMenuTitle(entry, saved)},
                                {"symbol", messageMenuSymbol(entry, saved)},
                                {"destructive", entry == MessageMenuEntry::Delete},
                                {"enabled", enabled}});
    }
    return list;
}

// This is the WRITE function of deleteFailure and ignores its argument: assigning any value, even
// a text, only clears the failure.
void MessageActionsModel::clearDeleteFailure(const QString&) {
    if (!m_deleteFailure.isEmpty()) {
        m_deleteFailure.clear();
        emit deleteFailureChanged();
    }
}

void MessageActionsModel::toggleReaction(const QString& emoji) {
    // begin() comes last so that no tap is registered without a store or message, as only the
    // coroutine below calls finish().
    if (!m_store || !m_message || !m_taps.begin(m_message->id, emoji)) {
        return;
    }
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would die with the lambda when this method returns. The other requests here follow
    // the same rule.
    auto run = [](QPointer<MessageActionsModel> self, QPointer<PallixStore> store, QString emoji,
                  Message message) -> QCoro::Task<void> {
        if (store) {
            co_await store->toggleReaction(emoji, message);
        }
        if (self) {
            // The ID comes from the coroutine's own copy, so it matches begin() even if the bubble
            // shows another message by now.
            self->m_taps.finish(message.id, emoji);
        }
    };
    detach(run(this, m_store, emoji, *m_message), "reaction chip");
}

void MessageActionsModel::pickReaction(const QString& emoji) {
    if (!m_store || !m_message || !m_picker.begin(emoji)) {
        return;
    }
    emit pickerChanged();
    auto run = [](QPointer<MessageActionsModel> self, QPointer<PallixStore> store, QString emoji,
                  Message message) -> QCoro::Task<void> {
        if (store) {
            co_await store->toggleReaction(emoji, message);
        }
        if (self) {
            self->m_picker.finish();
            emit self->pickerChanged();
            emit self->pickerFinished();
        }
    };
    detach(run(this, m_store, emoji, *m_message), "reaction picker");
}

void MessageActionsModel::loadSavedIDs() {
    if (!m_store || m_store->savedMessageIDsLoaded()) {
        return;
    }
    auto run = [](QPointer<PallixStore> store) -> QCoro::Task<void> {
        try {
            co_await store->loadSavedMessageIDs();
        } catch (...) {
            // The button asks again on its first tap.
        }
    };
    detach(run(m_store), "saved ids");
}

void MessageActionsModel::toggleSaved(bool fromMenu) {
    // Each button has its own flag, so a request from one does not block the other. The coroutine
    // gets fromMenu instead of this reference, which would dangle if the model were destroyed.
    bool& busy = fromMenu ? m_menuSaveBusy : m_saveBusy;
    if (!m_store || !m_message || busy || m_message->deleted_at) {
        return;
    }
    busy = true;
    // saveBusy and saveEnabled notify through savedChanged, the menu's entry through
    // rightsChanged.
    emit savedChanged();
    emit rightsChanged();
    auto run = [](QPointer<MessageActionsModel> self, QPointer<PallixStore> store, Message message,
                  bool fromMenu) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            // The IDs are loaded first because the new state is the opposite of what the store
            // holds, not of m_saved. If the row still says unsaved but the store's set contains
            // the ID, saved is true and the request is to unsave.
            co_await store->loadSavedMessageIDs();
            if (store) {
                const bool saved = store->savedMessageIDs().contains(message.id);
                co_await store->setSaved(!saved, message);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The text goes to the store, so it is reported even when the bubble is gone. An error for
        // which saveFailureText() gives no text is dropped.
        if (failure && store) {
            if (auto text = saveFailureText(failure)) {
                store->setLastError(*text);
            }
        }
        if (self) {
            (fromMenu ? self->m_menuSaveBusy : self->m_saveBusy) = false;
            emit self->savedChanged();
            emit self->rightsChanged();
        }
    };
    detach(run(this, m_store, *m_message, fromMenu), "save message");
}

void MessageActionsModel::copyText() {
    if (m_message) {
        copyPlainText(m_message->text);
    }
}

QString MessageActionsModel::messageLink() const {
    if (!m_message || !m_accounts) {
        return {};
    }
    // The qualifier is needed: without it the name would find this member and not the free
    // function.
    return pallix::messageLink(m_accounts->account(), *m_message);
}

bool MessageActionsModel::copyLink() {
    return copyMessageLink(messageLink());
}

bool MessageActionsModel::editCanSave(const QString& text) const {
    return m_message && pallix::editCanSave(text, *m_message, m_editSaving);
}

void MessageActionsModel::resetEdit() {
    m_editSaving = false;
    m_editFailure.clear();
    emit editChanged();
}

void MessageActionsModel::saveEdit(const QString& text) {
    if (!m_store || !m_message || !editCanSave(text)) {
        return;
    }
    m_editSaving = true;
    m_editFailure.clear();
    emit editChanged();
    auto run = [](QPointer<MessageActionsModel> self, QPointer<PallixStore> store, Message message,
                  QString text) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await store->editMessage(message, trimmedMessageText(text));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        self->m_editSaving = false;
        if (failure) {
            // An error without a text leaves editFailure empty, so the edit ends with neither a
            // message nor editSaved().
            self->m_editFailure = editFailureText(failure).value_or(QString());
            emit self->editChanged();
        } else {
            emit self->editChanged();
            emit self->editSaved();
        }
    };
    detach(run(this, m_store, *m_message, text), "edit message");
}

void MessageActionsModel::deleteMessage() {
    if (!m_store || !m_message) {
        return;
    }
    auto run = [](QPointer<MessageActionsModel> self, QPointer<PallixStore> store,
                  Message message) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await store->deleteMessage(message);
        } catch (...) {
            failure = std::current_exception();
        }
        // Success sets nothing here. A failure text stays until clearDeleteFailure() is called or
        // a later failure replaces it.
        if (failure && self) {
            if (auto text = deleteFailureText(failure)) {
                self->m_deleteFailure = *text;
                emit self->deleteFailureChanged();
            }
        }
    };
    detach(run(this, m_store, *m_message), "delete message");
}

// Defined here because turning the QPointer into a plain pointer needs the full type, which the
// header only forward-declares. The result is null once the store is destroyed.
PallixStore* MessageActionsModel::store() const {
    return m_store;
}

AccountStore* MessageActionsModel::accounts() const {
    return m_accounts;
}

} // namespace pallix
