/*
 * Runs a coroutine without awaiting it and records its result or exception in a state shared by
 * the driver and the test's handle, so either may go first. Errors stay in that state until the
 * test asks for them.
 */
#pragma once

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace callkit {

// A coroutine started now and watched by the test while it drives the clock.
template <typename T = void> struct Running {
    struct State {
        bool done = false;
        std::exception_ptr error;
        // A void task stores true here, since an optional cannot hold void.
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    bool done() const { return state->done; }
    bool failed() const { return state->done && state->error; }
    // Gives a copy of the error, or nullopt when there is none or it has another type.
    template <typename E> std::optional<E> errorAs() const {
        if (!state->error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(state->error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<typename Running<T>::State> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            state->value = co_await std::move(task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    // Set last, so done implies that the value or error is in place.
    state->done = true;
}

template <typename T> Running<T> start(QCoro::Task<T> task) {
    Running<T> running;
    // QCoro tasks start eagerly, and dropping the task object does not cancel the coroutine.
    auto driver = drive<T>(std::move(task), running.state);
    Q_UNUSED(driver);
    return running;
}

} // namespace callkit
