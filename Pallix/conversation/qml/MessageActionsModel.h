#pragma once

#include "conversation/MessageActions.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pallix {

class AccountStore;
class PallixStore;

// The actions behind one bubble's buttons and menu: reactions, saving, copying, editing and
// deleting. Made when the bubble first needs it; what the message offers comes from its row (the
// timeline's rights roles). Reads the store's current copy of the message, so a click always acts
// on what the Space sent last.
class MessageActionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY messageChanged FINAL)
    Q_PROPERTY(QString messageID READ messageID WRITE setMessageID NOTIFY messageChanged FINAL)
    Q_PROPERTY(bool inThread READ inThread WRITE setInThread NOTIFY messageChanged FINAL)
    // The row's rights and saved state.
    Q_PROPERTY(bool canEdit READ canEdit WRITE setCanEdit NOTIFY rightsChanged FINAL)
    Q_PROPERTY(bool canDelete READ canDelete WRITE setCanDelete NOTIFY rightsChanged FINAL)
    Q_PROPERTY(bool isSaved READ isSaved WRITE setSaved NOTIFY savedChanged FINAL)

    Q_PROPERTY(bool found READ found NOTIFY rightsChanged FINAL)
    Q_PROPERTY(bool deleted READ deleted NOTIFY rightsChanged FINAL)
    Q_PROPERTY(QString messageText READ messageText NOTIFY rightsChanged FINAL)
    Q_PROPERTY(QString editHint READ editHint NOTIFY rightsChanged FINAL)
    // The context menu: {kind, title, symbol, destructive, enabled}, in order.
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY rightsChanged FINAL)

    Q_PROPERTY(bool saveBusy READ saveBusy NOTIFY savedChanged FINAL)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY savedChanged FINAL)
    Q_PROPERTY(QString saveSymbol READ saveSymbol NOTIFY savedChanged FINAL)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY savedChanged FINAL)
    // The context menu's save entry is a button of its own, with its own busy state.
    Q_PROPERTY(bool menuSaveBusy READ menuSaveBusy NOTIFY savedChanged FINAL)
    // The save buttons' identifier for assistive and automation tools: "message.bookmark.<id>".
    Q_PROPERTY(QString saveIdentifier READ saveIdentifier NOTIFY rightsChanged FINAL)

    // The emoji whose picker request runs, else empty.
    Q_PROPERTY(QString pickerSaving READ pickerSaving NOTIFY pickerChanged FINAL)
    Q_PROPERTY(bool editSaving READ editSaving NOTIFY editChanged FINAL)
    Q_PROPERTY(QString editFailure READ editFailure NOTIFY editChanged FINAL)
    Q_PROPERTY(QStringList quickReactions READ quickReactions CONSTANT FINAL)
    Q_PROPERTY(
        QString deleteFailure READ deleteFailure WRITE clearDeleteFailure NOTIFY deleteFailureChanged FINAL)

public:
    explicit MessageActionsModel(QObject* parent = nullptr);

    PallixStore* store() const;
    void setStore(PallixStore* store);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& id);
    QString messageID() const { return m_messageID; }
    void setMessageID(const QString& id);
    bool inThread() const { return m_inThread; }
    void setInThread(bool inThread);

    bool canEdit() const { return m_rights.canEdit; }
    void setCanEdit(bool canEdit);
    bool canDelete() const { return m_rights.canDelete; }
    void setCanDelete(bool canDelete);
    bool isSaved() const { return m_saved; }
    void setSaved(bool saved);

    bool found() const { return m_message.has_value(); }
    bool deleted() const { return m_message && m_message->deleted_at; }
    QString messageText() const { return m_message ? m_message->text : QString(); }
    QString editHint() const { return m_message ? pallix::editHint(*m_message) : QString(); }
    QVariantList menuEntries() const;

    bool saveBusy() const { return m_saveBusy; }
    QString saveTitle() const { return saveButtonTitle(isSaved()); }
    QString saveSymbol() const { return saveButtonSymbol(isSaved()); }
    bool saveEnabled() const { return m_message && saveButtonEnabled(*m_message, m_saveBusy); }
    bool menuSaveBusy() const { return m_menuSaveBusy; }
    QString saveIdentifier() const { return m_message ? saveButtonIdentifier(*m_message) : QString(); }

    QStringList quickReactions() const { return pallix::quickReactions(); }
    QString pickerSaving() const { return m_picker.saving().value_or(QString()); }
    bool editSaving() const { return m_editSaving; }
    QString editFailure() const { return m_editFailure; }
    QString deleteFailure() const { return m_deleteFailure; }
    void clearDeleteFailure(const QString&);

    // A chip: one request per emoji at a time.
    Q_INVOKABLE void toggleReaction(const QString& emoji);
    // The picker: one request at a time; pickerFinished() when it ends, whatever the outcome.
    Q_INVOKABLE void pickReaction(const QString& emoji);
    Q_INVOKABLE void loadSavedIDs();
    // fromMenu: the context menu's entry, which is busy on its own while the toolbar's is not.
    Q_INVOKABLE void toggleSaved(bool fromMenu = false);
    Q_INVOKABLE void copyText();
    // Leaves the clipboard alone when there is no link to copy.
    Q_INVOKABLE bool copyLink();
    Q_INVOKABLE QString messageLink() const;
    Q_INVOKABLE bool editCanSave(const QString& text) const;
    Q_INVOKABLE void resetEdit();
    // editSaved() on success; editFailure otherwise (nothing for a cancellation).
    Q_INVOKABLE void saveEdit(const QString& text);
    Q_INVOKABLE void deleteMessage();

signals:
    void storeChanged();
    void accountsChanged();
    void messageChanged();
    void rightsChanged();
    void savedChanged();
    void pickerChanged();
    void pickerFinished();
    void editChanged();
    void editSaved();
    void deleteFailureChanged();

private:
    void refresh();

    QPointer<PallixStore> m_store;
    QPointer<AccountStore> m_accounts;
    QString m_roomID;
    QString m_messageID;
    bool m_inThread = false;
    std::optional<Message> m_message;
    MessageRights m_rights;
    bool m_saved = false;
    bool m_saveBusy = false;
    bool m_menuSaveBusy = false;
    ReactionPickerState m_picker;
    ReactionTapGuard m_taps;
    bool m_editSaving = false;
    QString m_editFailure;
    QString m_deleteFailure;
};

} // namespace pallix
