#pragma once

#include "conversation/TimelineModel.h"
#include "store/Store.h"

#include "ScrollController.h"
#include "support/Clock.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace pallix {

// The state of one room's message timeline: which content shows (loading, list, empty, error),
// the older-page and retry actions, and where the list opens and how it follows new messages.
class TimelineController : public pallix::ScrollController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY roomIDChanged FINAL)
    Q_PROPERTY(pallix::TimelineModel* model READ model NOTIFY modelChanged FINAL)
    // "loading", "list", "empty" or "error".
    Q_PROPERTY(QString contentState READ contentState NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsErrorBanner READ showsErrorBanner NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString historyError READ historyError NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool loadingHistory READ loadingHistory NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY loadingOlderChanged FINAL)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool positionedInitially READ positionedInitially NOTIFY positionedInitiallyChanged FINAL)
    Q_PROPERTY(int initialCorrections READ initialCorrections NOTIFY positionedInitiallyChanged FINAL)
    // The room has been loading for a moment: a load that ends sooner shows no spinner, which
    // would only flash.
    Q_PROPERTY(
        bool showsLoadingIndicator READ showsLoadingIndicator NOTIFY showsLoadingIndicatorChanged FINAL)

public:
    static constexpr qint64 openingMs = 1'500;
    static constexpr int maxInitialCorrections = 12;
    static constexpr qint64 loadingIndicatorDelayMs = 300;

    explicit TimelineController(QObject* parent = nullptr);
    ~TimelineController() override;

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    TimelineModel* model() const { return m_model.get(); }

    QString contentState() const;
    bool showsErrorBanner() const;
    QString historyError() const;
    bool loadingHistory() const;
    bool hasMore() const;
    bool loadingOlder() const { return m_loadingOlder; }
    QString emptyTitle() const;
    QString emptySymbol() const;
    bool positionedInitially() const { return m_positionedInitially; }
    int initialCorrections() const { return m_initialCorrections; }
    bool showsLoadingIndicator() const { return m_loadingLong; }

    // The list came on screen or left it.
    Q_INVOKABLE void listShown();
    Q_INVOKABLE void listHidden();
    // The list's animated scroll ended or was stopped.
    Q_INVOKABLE void scrollAnimationEnded();
    Q_INVOKABLE void loadOlder();
    Q_INVOKABLE void retry();

signals:
    void storeChanged();
    void roomIDChanged();
    void modelChanged();
    void stateChanged();
    void loadingOlderChanged();
    void positionedInitiallyChanged();
    void showsLoadingIndicatorChanged();

protected:
    void geometryHandled(const ConversationViewport& old) override;
    void userTookHold() override;
    void contentGrewAtEnd() override;

private:
    void rebuild();
    void positionInitially();
    void setPositionedInitially();
    void followNewLastMessage();
    void updateHold();
    void letHeldRowsInAndFollow();
    void afterNextFrame(const std::function<void()>& work);
    void updateLoadingIndicator();
    void setLoadingLong(bool loadingLong);
    void checkLinkedMessage();
    void centreLinkedMessage(bool animated);
    void stopCentring();
    QString lastMessageID() const;
    static QCoro::Task<void> runLoadOlder(QPointer<TimelineController> self, QPointer<PallixStore> store,
                                          QString roomID, QString anchorID);

    QPointer<PallixStore> m_store;
    QString m_roomID;
    std::unique_ptr<TimelineModel> m_model;
    std::unique_ptr<ClockTimer> m_opening;
    bool m_listShown = false;
    bool m_loadingOlder = false;
    bool m_positionedInitially = false;
    int m_initialCorrections = 0;
    QString m_lastMessageID;
    // New rows came in while a sync ran: the list follows once, when the sync is done.
    bool m_followAfterSync = false;
    bool m_growthAfterSync = false;
    // The rows held in a catch-up wait for a frame before they come in and the list follows them.
    bool m_followPending = false;
    // The rows held during a sync are coming in.
    bool m_releasing = false;
    QString m_linkedSeen;
    // The linked message kept centred while the rows around it measure themselves.
    QString m_centredID;
    bool m_centreAnimating = false;
    bool m_placing = false;
    std::unique_ptr<ClockTimer> m_centring;
    std::unique_ptr<ClockTimer> m_loadingDelay;
    bool m_loadingLong = false;
};

} // namespace pallix
