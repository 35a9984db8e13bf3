#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace testkit {

// Runs a task to its end on the event loop and returns its result; rethrows its exception.
// There is no real-time limit here: a slow or loaded machine must not turn a correct result into a
// failure, and a task that never ends is left to ctest's timeout. Timers that matter run on the
// test's clock.
template <typename T> T run(QCoro::Task<T> task) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, decltype(result)* out, std::exception_ptr* err,
                     bool* finished) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                out->emplace(true);
            } else {
                out->emplace(co_await std::move(t));
            }
        } catch (...) {
            *err = std::current_exception();
        }
        *finished = true;
    };
    auto wrapper = runner(std::move(task), &result, &error, &done);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// Processes events until pred() holds; returns pred(). Without a limit it waits as long as it
// takes (ctest's timeout ends a wait that never holds). A limit is for waits that are allowed to
// end without pred() holding, never for a verdict.
template <typename Pred> bool waitUntil(Pred pred, int limitMs = -1) {
    QDeadlineTimer deadline(limitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(limitMs));
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return pred();
}

// Lets the event loop run for a while without waiting for anything in particular.
inline void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

// The folder with the project's sources (for fixtures).
QString sourceDir();

// A PNG file's bytes: a picture of one colour.
QByteArray pngBytes(int width = 4, int height = 3, const QColor& color = QColor(Qt::red));

// Points the app's settings (organisation "pallix", application "Pallix") at a folder of the test's.
inline void useSettingsIn(const QString& folder) {
    QCoreApplication::setOrganizationName(QStringLiteral("pallix"));
    QCoreApplication::setApplicationName(QStringLiteral("Pallix"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

} // namespace testkit
