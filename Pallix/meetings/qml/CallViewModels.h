#pragma once

// Small view models of the meeting views. Each reads the call manager (and the media session it
// holds) and announces every change through one signal; `now` is the view's clock, moved by
// tick() from the manager's clock, so that the views' one-second timers stay testable.

#include "media/MediaTrack.h"
#include "meetings/CallManager.h"
#include "meetings/CallViewTexts.h"
#include "support/Clock.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pallix {

class CallViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(pallix::CallManager* calls READ calls WRITE setCalls NOTIFY callsChanged FINAL)
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY changed FINAL)

public:
    explicit CallViewModel(QObject* parent = nullptr);

    CallManager* calls() const { return m_calls; }
    void setCalls(CallManager* calls);
    QDateTime now() const { return m_now; }
    void setNow(const QDateTime& now);
    // Moves `now` to the manager's clock.
    Q_INVOKABLE void tick();

signals:
    void callsChanged();
    void changed();

protected:
    // The session whose media the model shows: the active call's unless a subclass says otherwise.
    virtual CallMediaSession* watchedSession() const;
    // Called after the manager or its session changed, before changed() goes out.
    virtual void sessionChanged() {}
    callviews::RoomNameLookup roomNames() const;
    // The camera menu of a session: one map per camera (id, name, checked).
    static QVariantList cameraMenu(const CallMediaSession* session);

private:
    void managerChanged();

    QPointer<CallManager> m_calls;
    QPointer<CallMediaSession> m_session;
    QMetaObject::Connection m_sessionConnection;
    QDateTime m_now;
};

// The layer over the main window: notice row, ring card or ongoing banner, pill and sheet; and
// the call window's reactions.
class CallOverlayModel : public pallix::CallViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString notice READ notice NOTIFY changed FINAL)
    // "ringCard", "banner" or "".
    Q_PROPERTY(QString ringContent READ ringContent NOTIFY changed FINAL)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY changed FINAL)
    Q_PROPERTY(bool sheetPresented READ sheetPresented NOTIFY changed FINAL)
    // "preJoin", "inCall" or "".
    Q_PROPERTY(QString sheetContent READ sheetContent NOTIFY changed FINAL)
    Q_PROPERTY(bool pillShown READ pillShown NOTIFY changed FINAL)
    Q_PROPERTY(QString activeCallID READ activeCallID NOTIFY changed FINAL)

public:
    using CallViewModel::CallViewModel;

    QString notice() const;
    QString ringContent() const;
    QString bannerTitle() const;
    bool sheetPresented() const;
    QString sheetContent() const;
    bool pillShown() const;
    QString activeCallID() const;

    Q_INVOKABLE void clearNotice();
    Q_INVOKABLE void joinBanner();
    Q_INVOKABLE void closeBanner();
    // The user dismissed the sheet (Escape): cancels a pending join, else minimises the call.
    Q_INVOKABLE void dismissSheet();
    // Moves the call into the call window; the view opens it on windowRequested().
    Q_INVOKABLE void popOut();
    Q_INVOKABLE void minimise();
    // The call window came on screen, or left it (closed by the user or by the app).
    Q_INVOKABLE void windowShown();
    Q_INVOKABLE void windowGone();

signals:
    void windowRequested(const QString& identifier);
};

// The incoming-call card and its countdown, for the manager's incoming call.
class CallRingCardModel : public pallix::CallViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasCall READ hasCall NOTIFY changed FINAL)
    Q_PROPERTY(QString name READ name NOTIFY changed FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed FINAL)
    Q_PROPERTY(QString alreadyIn READ alreadyIn NOTIFY changed FINAL)
    Q_PROPERTY(QString busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(bool offersAudioOnly READ offersAudioOnly NOTIFY changed FINAL)
    Q_PROPERTY(QString joinTitle READ joinTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString countdown READ countdown NOTIFY changed FINAL)
    Q_PROPERTY(bool ringing READ ringing NOTIFY changed FINAL)

public:
    using CallViewModel::CallViewModel;

    bool hasCall() const;
    QString name() const { return lines().name; }
    QString subtitle() const { return lines().subtitle; }
    QString alreadyIn() const { return lines().alreadyIn.value_or(QString()); }
    QString busy() const { return lines().busy.value_or(QString()); }
    bool offersAudioOnly() const;
    QString joinTitle() const;
    QString countdown() const;
    bool ringing() const;

    Q_INVOKABLE void decline();
    Q_INVOKABLE void answer();
    Q_INVOKABLE void answerAudioOnly();

private:
    callviews::CallRingLines lines() const;
};

// The compact bar of a minimised call.
class CallPillModel : public pallix::CallViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString status READ status NOTIFY changed FINAL)
    Q_PROPERTY(QString sharing READ sharing NOTIFY changed FINAL)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed FINAL)
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY changed FINAL)

public:
    using CallViewModel::CallViewModel;

    QString status() const;
    QString sharing() const;
    bool hasSession() const;
    bool micEnabled() const;

    Q_INVOKABLE void toggleMicrophone();
    Q_INVOKABLE void back();
    Q_INVOKABLE void leave();
};

// The strip above a room's timeline while a meeting runs in the room. Its clock moves itself, on
// the manager's clock, when the elapsed time it shows would change: a room can sit open for hours
// with its meeting running, and a timer that woke every second would wake it for nothing whenever
// the clock stands.
class CallRoomBarModel : public pallix::CallViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY changed FINAL)
    Q_PROPERTY(bool hasCall READ hasCall NOTIFY changed FINAL)
    Q_PROPERTY(bool joined READ joined NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString detail READ detail NOTIFY changed FINAL)

public:
    explicit CallRoomBarModel(QObject* parent = nullptr);

    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    // The active call when it is in this room, else the room's ongoing call.
    std::optional<Call> call() const;
    bool hasCall() const { return call().has_value(); }
    bool joined() const;
    QString title() const;
    QString detail() const;

    Q_INVOKABLE void join();

private:
    // Schedules the next tick for when the shown elapsed time turns over, or none without a call.
    void scheduleTick();

    QString m_roomID;
    ClockTimer m_tick;
};

// The card of a call record in the timeline.
class CallLogCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(bool unanswered READ unanswered NOTIFY textChanged FINAL)
    Q_PROPERTY(QString shownText READ shownText NOTIFY textChanged FINAL)

public:
    using QObject::QObject;
    QString text() const { return m_text; }
    void setText(const QString& text);
    bool unanswered() const { return callviews::callLogUnanswered(m_text); }
    QString shownText() const { return callviews::callLogText(m_text); }

signals:
    void textChanged();

private:
    QString m_text;
};

} // namespace pallix
