#include "media/CallScreen.h"

#include "media/ScreenCastPortal.h"

#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

namespace pallix {

struct CallScreenPicker::Waiting {
    std::optional<ScreenSource> result;
    bool done = false;
    std::coroutine_handle<> handle;
};

CallScreenPicker::CallScreenPicker(QObject* parent)
    : QObject(parent)
    , m_backend(&CallScreenPicker::defaultBackend) {}

CallScreenPicker::~CallScreenPicker() {
    if (m_waiting && !m_waiting->done) {
        // Nobody can answer any more; the waiting share ends as cancelled.
        finish(std::nullopt);
    }
    if (m_portal) {
        m_portal->close();
    }
}

QStringList CallScreenPicker::choiceNames() const {
    QStringList names;
    for (const Choice& c : m_choices) {
        names.append(c.name);
    }
    return names;
}

QList<CallScreenPicker::Choice> CallScreenPicker::x11Screens() {
    QList<Choice> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() != QLatin1String("xcb")) {
        return out;
    }
    // ximagesrc captures the whole display; with one screen that is exactly the screen.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() == 1) {
        Choice c;
        c.name = QStringLiteral("Entire screen");
        c.source.kind = ScreenSource::Kind::X11;
        out.append(c);
    } else if (screens.size() > 1) {
        Choice c;
        c.name = QStringLiteral("All screens");
        c.source.kind = ScreenSource::Kind::X11;
        out.append(c);
    }
    return out;
}

QCoro::Task<std::optional<ScreenSource>> CallScreenPicker::choose() {
    if (m_waiting) {
        co_return std::nullopt;
    }
    m_waiting = std::make_shared<Waiting>();
    emit pickingChanged();
    QPointer<CallScreenPicker> self(this);
    auto waiting = m_waiting;
    std::optional<ScreenSource> result;
    try {
        result = co_await m_backend(this);
    } catch (...) {
        result = std::nullopt;
    }
    if (self && self->m_waiting == waiting) {
        self->m_waiting.reset();
        self->m_choices.clear();
        emit self->pickingChanged();
    }
    co_return result;
}

namespace {
struct FinishAwaiter {
    std::shared_ptr<void> keep;
    bool* done;
    std::coroutine_handle<>* slot;
    bool await_ready() const noexcept { return *done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { *slot = h; }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<std::optional<ScreenSource>> CallScreenPicker::waitForFinish() {
    auto waiting = m_waiting;
    if (!waiting) {
        co_return std::nullopt;
    }
    FinishAwaiter awaiter{waiting, &waiting->done, &waiting->handle};
    co_await awaiter;
    co_return waiting->result;
}

void CallScreenPicker::finish(std::optional<ScreenSource> source) {
    auto waiting = m_waiting;
    if (!waiting || waiting->done) {
        return;
    }
    waiting->done = true;
    waiting->result = std::move(source);
    if (auto h = std::exchange(waiting->handle, {})) {
        h.resume();
    }
}

void CallScreenPicker::finishWithChoice(int index) {
    if (index < 0 || index >= m_choices.size()) {
        finish(std::nullopt);
        return;
    }
    finish(m_choices.at(index).source);
}

QCoro::Task<std::optional<ScreenSource>> CallScreenPicker::defaultBackend(CallScreenPicker* picker) {
    QPointer<CallScreenPicker> self(picker);
    if (ScreenCastPortal::isAvailable()) {
        if (picker->m_portal) {
            picker->m_portal->close();
            picker->m_portal->deleteLater();
        }
        auto* portal = new ScreenCastPortal(picker);
        picker->m_portal = portal;
        // The portal's own dialog is the picker; nothing to wait on from our views.
        auto source = co_await portal->choose();
        if (!self) {
            co_return std::nullopt;
        }
        if (!source) {
            portal->close();
        }
        co_return source;
    }
    co_return co_await picker->offer(x11Screens());
}

QCoro::Task<std::optional<ScreenSource>> CallScreenPicker::offer(QList<Choice> choices) {
    m_choices = std::move(choices);
    emit pickingChanged();
    if (m_choices.isEmpty()) {
        co_return std::nullopt;
    }
    co_return co_await waitForFinish();
}

CallScreenCapturer::CallScreenCapturer(const ScreenSource& source, QObject* parent)
    : QObject(parent)
    , m_track(PeerConnectionFactory::shared().createScreenTrack(source, this)) {
    connect(m_track, &LocalTrack::captureEnded, this, [this] {
        if (m_running && onStopped) {
            onStopped();
        }
    });
}

CallScreenCapturer::~CallScreenCapturer() {
    stop();
}

void CallScreenCapturer::start() {
    if (!m_track || !m_track->startCapture()) {
        throw std::runtime_error("screen capture did not start");
    }
    m_running = true;
}

void CallScreenCapturer::stop() {
    if (!m_running) {
        return;
    }
    m_running = false;
    if (m_track) {
        m_track->stopCapture();
    }
}

} // namespace pallix
