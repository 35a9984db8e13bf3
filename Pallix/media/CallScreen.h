#pragma once

// Screen capture for a meeting's share: the picker (the desktop portal's own where one runs, else
// a list of screens for our own picker view) and the capture that feeds the share track.

#include "media/MediaFactory.h"
#include "media/MediaTrack.h"
#include "media/ScreenCastPortal.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace pallix {

// One pick at a time. With a portal, the desktop shows its picker; without one (X11), the screens
// are listed in `choices` for the meeting views and finish() gives the answer.
class CallScreenPicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged FINAL)
    Q_PROPERTY(QStringList choices READ choiceNames NOTIFY pickingChanged FINAL)

public:
    struct Choice {
        QString name;
        ScreenSource source;
    };
    // Where choose() gets its answer; replaceable for tests.
    using Backend = std::function<QCoro::Task<std::optional<ScreenSource>>(CallScreenPicker*)>;

    explicit CallScreenPicker(QObject* parent = nullptr);
    ~CallScreenPicker() override;

    // Nothing when a pick is already open, the user cancelled, or the picker failed.
    QCoro::Task<std::optional<ScreenSource>> choose();
    // Ends the open pick (nothing = cancelled); later calls do nothing.
    void finish(std::optional<ScreenSource> source);
    Q_INVOKABLE void finishWithChoice(int index);
    // For a backend with its own list (our picker view shows it): lists the choices and waits
    // for the answer.
    QCoro::Task<std::optional<ScreenSource>> offer(QList<Choice> choices);
    Q_INVOKABLE void cancel() { finish(std::nullopt); }

    bool picking() const { return m_waiting != nullptr; }
    QList<Choice> choices() const { return m_choices; }
    QStringList choiceNames() const;
    // The screens of the X11 display, for our own picker.
    static QList<Choice> x11Screens();

    void setBackend(Backend backend) { m_backend = std::move(backend); }
    // The portal session behind the last pick, kept open while its stream is captured.
    ScreenCastPortal* portal() const { return m_portal; }

signals:
    void pickingChanged();

private:
    struct Waiting;
    static QCoro::Task<std::optional<ScreenSource>> defaultBackend(CallScreenPicker* picker);
    QCoro::Task<std::optional<ScreenSource>> waitForFinish();

    std::shared_ptr<Waiting> m_waiting;
    QList<Choice> m_choices;
    Backend m_backend;
    QPointer<ScreenCastPortal> m_portal;
};

// The capture behind one share: a "screen0" track at most 1920x1080 (aspect kept) and 15 fps.
class CallScreenCapturer : public QObject {
    Q_OBJECT

public:
    CallScreenCapturer(const ScreenSource& source, QObject* parent = nullptr);
    ~CallScreenCapturer() override;

    // Throws std::runtime_error when the capture does not start.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    LocalTrack* track() const { return m_track; }
    // The capture ended by itself (portal closed, window gone).
    std::function<void()> onStopped;

private:
    QPointer<LocalTrack> m_track;
    bool m_running = false;
};

} // namespace pallix
