#pragma once

#include "app/Services.h"
#include "common/AppLink.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace pallix {

class PallixApp;

// Where a followed link or notification leads.
struct AppDestination {
    std::variant<PallixAppLink, PushDestination> target;
    friend bool operator==(const AppDestination& a, const AppDestination& b) { return a.target == b.target; }
};

// The main window's content: which screen shows, the store's error alert, the scene's activity
// and the routing of links and notifications, one destination at a time.
class RootModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString content READ content NOTIFY contentChanged FINAL)
    Q_PROPERTY(QString contentKey READ contentKey NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool overlayTakesClicks READ overlayTakesClicks NOTIFY overlayChanged FINAL)
    Q_PROPERTY(bool readyToFollow READ isReadyToFollow NOTIFY readinessChanged FINAL)
    Q_PROPERTY(bool leadsSomewhere READ leadsSomewhere NOTIFY leadsSomewhereChanged FINAL)

public:
    enum class Phase { active, inactive, background };
    Q_ENUM(Phase)

    static inline const QString unidentifiedText = QStringLiteral(
        "The Space for this notification or link is not signed in or could not be identified.");

    explicit RootModel(PallixApp& app, QObject* parent = nullptr);

    // "splash", "signIn", "enrollment" or "main".
    QString content() const;
    // The active account's id: a new id builds a fresh main content.
    QString contentKey() const;
    bool overlayTakesClicks() const;
    bool isReadyToFollow() const;

    const std::optional<AppDestination>& pendingDestination() const { return m_pending; }
    bool isFollowingDestination() const { return m_following; }
    bool awaitingSignIn() const { return m_awaitingSignIn; }
    // A link or notification is waiting to be followed or being followed: the home page it leaves
    // behind need not load.
    bool leadsSomewhere() const { return m_pending.has_value() || m_following; }

    // Keeps the enrolment screen up for the account whose second factor was just turned on, until
    // the user confirms having saved the recovery codes; another active account ends the hold.
    void holdEnrollment(const QString& accountID);
    void releaseEnrollment();
    bool isHoldingEnrollment() const;

    // A URL opened in the app; anything that is not an app link changes nothing.
    Q_INVOKABLE void openURL(const QString& url);
    void pushDestinationChanged();
    Q_INVOKABLE void scenePhaseChanged(pallix::RootModel::Phase phase);
    QCoro::Task<void> follow();
    QCoro::Task<void> resumeAfterActivation();

signals:
    void contentChanged();
    void overlayChanged();
    void readinessChanged();
    void leadsSomewhereChanged();
    // A follow ended, whatever its outcome (for tests and the activation work).
    void followFinished();

private:
    void startFollow();
    void takeDestination(AppDestination destination);
    void setFollowing(bool following);
    void syncingChanged();
    // Asks for the first page of a pending link's room beside the sync that confirms the room.
    void requestLinkedRoomAhead();
    // A start with a link to a room the snapshot holds opens that room as the main content is made,
    // in place of the home page: its rows are at hand, and the follow opens it again once the sync
    // has confirmed it.
    void showLinkedRoomAhead();
    // The pending link's room when it is in the active Space and the store holds it.
    std::optional<QString> linkedRoomAtHand() const;
    void finishFollowing(const AppDestination& destination);
    void readinessMayHaveChanged();
    QString decideContent() const;
    void updateContent();
    // Realtime stays up in the background while a call is joined: the call window is the app in use,
    // and the call's newcomers reach it only through "call.updated".
    void keepRealtimeForCall();

    PallixApp& m_app;
    Phase m_phase = Phase::active;
    QString m_content;
    QString m_shownKey;
    std::optional<AppDestination> m_pending;
    // Whether a sync started after the pending destination came, and whether one such finished
    // without an error: it brought the room list the destination needs.
    bool m_syncStartedSincePending = false;
    bool m_syncedSincePending = false;
    bool m_following = false;
    bool m_awaitingSignIn = false;
    bool m_lastReady = false;
    QString m_lastAccountID;
    std::optional<QString> m_heldEnrollment;
    bool m_hadAccounts = false;
};

} // namespace pallix
