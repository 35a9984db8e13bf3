#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pallix {

// Thrown when work is no longer wanted: its owner went away, a newer run replaced it, or the
// credentials it started under were replaced. Never shown to the user.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// A failure below HTTP: the connection, TLS, a timeout, or an abort of our own.
// Qt 6.4 reports a transfer timeout and abort() alike, so the kind is decided by our own flags.
class TransportError : public std::runtime_error {
public:
    enum class Kind { Timeout, Cancelled, Network };

    TransportError(Kind kind, int networkError, const QString& description);

    Kind kind() const noexcept { return m_kind; }
    int networkError() const noexcept { return m_networkError; }
    QString description() const { return m_description; }
    bool isTimeout() const noexcept { return m_kind == Kind::Timeout; }

private:
    Kind m_kind;
    int m_networkError;
    QString m_description;
};

// True for a cancellation of our own and for a transfer that was aborted because it was cancelled;
// a timeout is a failure, not a cancellation.
bool isCancellation(const std::exception_ptr& error);
bool isCancellation(const std::exception& error);

// Shared cancellation flag. A default-constructed token can never be cancelled.
class CancelToken {
public:
    CancelToken() = default;

    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs fn once when the token is cancelled (at once when it already is). Returns an id for removal.
    quint64 onCancel(std::function<void()> fn) const;
    void removeCallback(quint64 id) const;

private:
    friend class CancelSource;
    struct State {
        bool cancelled = false;
        quint64 nextId = 1;
        std::vector<std::pair<quint64, std::function<void()>>> callbacks;
    };
    explicit CancelToken(std::shared_ptr<State> state)
        : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

class CancelSource {
public:
    CancelSource();
    CancelToken token() const { return CancelToken(m_state); }
    bool isCancelled() const { return m_state->cancelled; }
    void cancel();

private:
    std::shared_ptr<CancelToken::State> m_state;
};

} // namespace pallix
