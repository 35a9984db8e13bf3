#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QSettings>
#include <QDeadlineTimer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace testkit {

// Runs a task to its end on the event loop and returns its result; rethrows its exception.
// Fails the test (by throwing) when it has not finished within the real-time limit.
template <typename T>
T run(QCoro::Task<T> task, int limitMs = 10'000) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, decltype(result)* out, std::exception_ptr* err, bool* finished)
        -> QCoro::Task<void> {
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
    QDeadlineTimer deadline(limitMs);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!done) {
        throw std::runtime_error("task did not finish in time");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// Processes events until pred() holds or the limit passes; returns pred().
template <typename Pred>
bool waitUntil(Pred pred, int limitMs = 5'000) {
    QDeadlineTimer deadline(limitMs);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return pred();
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
