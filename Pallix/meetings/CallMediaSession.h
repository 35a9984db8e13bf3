#pragma once

#include "model/Call.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace pallix {

class MediaTrack;
class PallixClient;

// The media session of a meeting as the call manager drives it: a preview before the join, then
// the session of the active call. The manager owns it and calls stop() whenever it gives it up.
class CallMediaSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged FINAL)
public:
    struct Camera {
        QString id;
        QString name;
        bool operator==(const Camera&) const = default;
    };

    using QObject::QObject;

    // Tears the session down for good; calls none of the handlers below and sends no leave.
    virtual void stop() = 0;
    // A newer record of the call: joined participants other than the user become the peers.
    virtual void updateParticipants(const Call& call) = 0;
    // True while the call channel is joined.
    virtual bool connected() const = 0;
    virtual void setCameraEnabled(bool enabled) = 0;
    virtual void setMicrophoneEnabled(bool enabled) = 0;
    virtual void applyParticipantInfo(const Call& call) = 0;
    // Checks the microphone (and camera) access; a refusal becomes the session's media problem.
    virtual QCoro::Task<void> ensureMediaAccess(bool video) = 0;
    // Starts the local stream unless one exists; throws when the devices cannot be opened.
    virtual QCoro::Task<void> startLocalMedia(bool video) = 0;
    virtual bool hasLocalStream() const = 0;
    // Announces the join, connects the call channel through the client's socket token and starts
    // the peers. False on failure, with errorMessage set (and its own leave sent), except after a
    // replacement: then replaced() is true, the session has stopped and onReplaced was called.
    virtual QCoro::Task<bool> join(Call call, std::shared_ptr<PallixClient> client, QString userID,
                                   QUrl serverURL, QString sessionID) = 0;
    virtual QCoro::Task<void> startScreenShare(bool takeover) = 0;
    virtual void reconcilePeers() = 0;
    virtual std::optional<QString> sessionID() const = 0;
    virtual bool replaced() const = 0;

    // What the meeting views show of the local media; viewStateChanged() follows every change.
    virtual bool micEnabled() const { return true; }
    virtual bool cameraEnabled() const { return true; }
    virtual MediaTrack* localVideo() const { return nullptr; }
    virtual QList<Camera> cameras() const { return {}; }
    virtual std::optional<QString> cameraID() const { return std::nullopt; }
    virtual void selectCamera(const QString& id) { Q_UNUSED(id); }
    virtual std::optional<QString> mediaProblem() const { return std::nullopt; }
    virtual bool mediaProblemNeedsSettings() const { return false; }

    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> text) {
        if (text != m_errorMessage) {
            m_errorMessage = std::move(text);
            emit errorMessageChanged();
            emit viewStateChanged();
        }
    }

    // Set by the owner; the session calls them after it stopped itself (replaced, ended, lost) or
    // when its channel is back.
    std::function<void(std::optional<QString> deviceKind)> onReplaced;
    std::function<void()> onEnded;
    std::function<void()> onReconnected;
    std::function<void()> onLost;

signals:
    void connectedChanged();
    void errorMessageChanged();
    void viewStateChanged();

private:
    std::optional<QString> m_errorMessage;
};

using CallMediaSessionFactory = std::function<std::unique_ptr<CallMediaSession>()>;

// The session the app makes until the media engine is wired in: no media, and a join that fails
// with the channel's own sentence, so the Space is left again and nothing pretends to be live.
class UnavailableMediaSession final : public CallMediaSession {
public:
    using CallMediaSession::CallMediaSession;
    void stop() override {}
    void updateParticipants(const Call&) override {}
    bool connected() const override { return false; }
    void setCameraEnabled(bool) override {}
    void setMicrophoneEnabled(bool) override {}
    void applyParticipantInfo(const Call&) override {}
    QCoro::Task<void> ensureMediaAccess(bool) override { co_return; }
    QCoro::Task<void> startLocalMedia(bool) override { co_return; }
    bool hasLocalStream() const override { return false; }
    QCoro::Task<bool> join(Call, std::shared_ptr<PallixClient>, QString, QUrl, QString) override;
    QCoro::Task<void> startScreenShare(bool) override { co_return; }
    void reconcilePeers() override {}
    std::optional<QString> sessionID() const override { return std::nullopt; }
    bool replaced() const override { return false; }
};

} // namespace pallix
