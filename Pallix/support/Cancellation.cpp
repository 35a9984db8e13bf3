/*
 * Implements a cancellation flag shared by a source and its tokens, and the test that tells a
 * cancellation from a real failure. Source and tokens hold the same State, so callbacks registered
 * through a token run inside the source's cancel() call. Nothing here locks, so calls from several
 * threads at once would race.
 */
#include "support/Cancellation.h"

namespace pallix {

TransportError::TransportError(Kind kind, int networkError, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
    , m_networkError(networkError)
    , m_description(description) {}

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const CancellationError*>(&error)) {
        return true;
    }
    if (auto transport = dynamic_cast<const TransportError*>(&error)) {
        return transport->kind() == TransportError::Kind::Cancelled;
    }
    return false;
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isCancellation(e);
    } catch (...) {
        return false;
    }
}

bool CancelToken::isCancelled() const {
    return m_state && m_state->cancelled;
}

void CancelToken::throwIfCancelled() const {
    if (isCancelled()) {
        throw CancellationError();
    }
}

quint64 CancelToken::onCancel(std::function<void()> fn) const {
    if (!m_state) {
        // Ids start at 1, so 0 means nothing was registered, and removeCallback ignores it.
        return 0;
    }
    if (m_state->cancelled) {
        fn();
        return 0;
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace_back(id, std::move(fn));
    return id;
}

void CancelToken::removeCallback(quint64 id) const {
    if (!m_state || id == 0) {
        return;
    }
    std::erase_if(m_state->callbacks, [id](const auto& entry) { return entry.first == id; });
}

CancelSource::CancelSource()
    : m_state(std::make_shared<CancelToken::State>()) {}

void CancelSource::cancel() {
    if (m_state->cancelled) {
        return;
    }
    // The flag is set before the callbacks run, so a nested cancel() returns at once and an
    // onCancel() made by a callback runs its function immediately.
    m_state->cancelled = true;
    // Callbacks may drop the last reference to other objects; keep our own copy while they run.
    auto state = m_state;
    // Once moved out, an entry can no longer be dropped by removeCallback and still runs.
    auto callbacks = std::move(state->callbacks);
    state->callbacks.clear();
    for (auto& [id, fn] : callbacks) {
        fn();
    }
}

} // namespace pallix
