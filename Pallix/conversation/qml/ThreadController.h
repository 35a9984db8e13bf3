#pragma once

#include "ThreadReplyModel.h"
#include "store/Store.h"

#include "ScrollController.h"
#include "model/Message.h"
#include "support/Async.h"

#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace pallix {

class RowRights;

// The state of the thread panel: the root as the store holds it now, the replies, the reply
// count, the load of the thread from the Space and the rules that keep the list at its end.
class ThreadController : public pallix::ScrollController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY threadChanged FINAL)
    Q_PROPERTY(QString rootID READ rootID WRITE setRootID NOTIFY threadChanged FINAL)
    Q_PROPERTY(pallix::ThreadReplyModel* replies READ replies NOTIFY threadChanged FINAL)
    Q_PROPERTY(QVariantMap rootRow READ rootRow NOTIFY rootChanged FINAL)
    Q_PROPERTY(QString replyCountText READ replyCountText NOTIFY repliesChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged FINAL)
    // The panel is on screen: the thread loads and a linked reply is looked at while it is.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)

public:
    static inline const QString loadFailedText = QStringLiteral("The thread could not be loaded.");

    explicit ThreadController(QObject* parent = nullptr);
    ~ThreadController() override;

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    QString rootID() const { return m_rootID; }
    void setRootID(const QString& rootID);
    ThreadReplyModel* replies() const { return m_replies.get(); }

    // The root as the store holds it now, else as it was when the thread opened.
    std::optional<Message> currentRoot() const;
    QVariantMap rootRow() const;
    QString replyCountText() const;
    bool loading() const;
    QString loadError() const { return m_loadError; }

    bool active() const { return m_active; }
    void setActive(bool active);

signals:
    void storeChanged();
    void threadChanged();
    void rootChanged();
    void repliesChanged();
    void loadingChanged();
    void loadErrorChanged();
    void activeChanged();

private:
    void rebuild();
    // Starts the load the inputs call for, dropping a run for another thread.
    void restartLoad();
    void followNewLastReply();
    void checkLinkedReply();
    void setLoadError(const QString& text);
    static QCoro::Task<void> runLoad(QPointer<ThreadController> self, QPointer<PallixStore> store,
                                     QString rootID, QString roomID, CancelToken token);
    static QCoro::Task<void> scrollToLinked(QPointer<ThreadController> self, QString replyID);

    QPointer<PallixStore> m_store;
    QString m_roomID;
    QString m_rootID;
    std::optional<Message> m_root;
    std::unique_ptr<ThreadReplyModel> m_replies;
    // What the root offers follows the user, the policy, the room role and the saved messages.
    std::unique_ptr<RowRights> m_rootRights;
    bool m_active = false;
    KeyedTask<QString> m_load;
    QString m_loadError;
    QString m_lastReplyID;
    QString m_linkedSeen;
};

} // namespace pallix
