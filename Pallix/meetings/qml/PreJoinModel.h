/*
 * Presents a join that has not happened yet to QML as read-only properties, one writable switch
 * and a few invokable actions. Every property shares the changed signal, so one emission makes QML
 * read all bound values again. The getters compute their results on demand from the manager and
 * the pending session, which is why the class declares no data members.
 */
#pragma once

#include "CallViewModels.h"
#include "media/MediaTrack.h"

namespace pallix {

// The pre-join panel of the manager's pending join and its media session.
class PreJoinModel : public pallix::CallViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed FINAL)
    Q_PROPERTY(bool video READ video NOTIFY changed FINAL)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed FINAL)
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY changed FINAL)
    Q_PROPERTY(bool cameraEnabled READ cameraEnabled NOTIFY changed FINAL)
    Q_PROPERTY(pallix::MediaTrack* localVideo READ localVideo NOTIFY changed FINAL)
    Q_PROPERTY(bool cameraOffBadge READ cameraOffBadge NOTIFY changed FINAL)
    Q_PROPERTY(QString conflict READ conflict NOTIFY changed FINAL)
    Q_PROPERTY(QString mediaProblem READ mediaProblem NOTIFY changed FINAL)
    Q_PROPERTY(bool mediaProblemNeedsSettings READ mediaProblemNeedsSettings NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(QString people READ people NOTIFY changed FINAL)
    Q_PROPERTY(QString seats READ seats NOTIFY changed FINAL)
    // One map per camera: id, name, checked.
    Q_PROPERTY(QVariantList cameras READ cameras NOTIFY changed FINAL)
    Q_PROPERTY(QString cameraTitle READ cameraTitle NOTIFY changed FINAL)
    Q_PROPERTY(bool showsCameraMenu READ showsCameraMenu NOTIFY changed FINAL)
    Q_PROPERTY(bool shareOnJoin READ shareOnJoin WRITE setShareOnJoin NOTIFY changed FINAL)
    Q_PROPERTY(QString joinTitle READ joinTitle NOTIFY changed FINAL)
    Q_PROPERTY(bool joining READ joining NOTIFY changed FINAL)

public:
    using CallViewModel::CallViewModel;

    bool hasPending() const;
    QString title() const;
    QString subtitle() const;
    bool video() const;
    // Asked apart from hasPending(), because the pending join and its session come from separate
    // getters of the manager.
    bool hasSession() const { return watchedSession() != nullptr; }
    bool micEnabled() const;
    bool cameraEnabled() const;
    MediaTrack* localVideo() const;
    bool cameraOffBadge() const;
    QString conflict() const;
    QString mediaProblem() const;
    bool mediaProblemNeedsSettings() const;
    // Session error first, then the manager's; empty when there is neither.
    QString error() const;
    QString people() const;
    QString seats() const;
    QVariantList cameras() const;
    QString cameraTitle() const;
    bool showsCameraMenu() const;
    bool shareOnJoin() const;
    // Stores the choice in the manager, not here, and is ignored without one.
    void setShareOnJoin(bool value);
    QString joinTitle() const;
    bool joining() const;

    // Flips whatever state the session reports at that moment; without a session the press has no
    // effect.
    Q_INVOKABLE void toggleMicrophone();
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void selectCamera(const QString& id);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void join();
    // Opens the desktop's camera privacy settings where the desktop has such a page.
    Q_INVOKABLE void openCameraPrivacySettings();

protected:
    // Points the base class at the pending join's session; null without a manager or such a
    // session.
    CallMediaSession* watchedSession() const override;

private:
    // The one source of names for both people() and seats(); empty without a pending join.
    QStringList otherNames() const;
};

} // namespace pallix
