/*
 * Runs the delayed people search and the opening of a direct conversation for the sheets. Both
 * catch what the awaited call throws and turn it into display text, keeping cancellation apart
 * from failure.
 */
#include "rooms/PeopleSearch.h"

#include "client/ErrorText.h"
#include "client/SpaceRequests.h"

namespace pallix {

bool PeopleSearch::run(const QString& key, Request request, Handlers handlers) {
    if (m_task.key() == key) {
        return false;
    }
    m_task.run(key, [request = std::move(request), handlers = std::move(handlers)](CancelToken token) {
        return search(request, handlers, std::move(token));
    });
    return true;
}

QCoro::Task<void> PeopleSearch::search(Request request, Handlers handlers, CancelToken token) {
    // A cancelled wait or request ends the run quietly: the keyed task drops its cancellation.
    co_await sleepFor(*request.clock, delayMs, token);
    // Stops a run cancelled just as the wait ended, before any handler is called.
    token.throwIfCancelled();
    handlers.asking();
    std::exception_ptr failure;
    UsersResponse reply;
    try {
        reply = co_await requests::searchUsers(*request.client, request.text, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // The token is tested even when the request succeeded, so a reply that arrives after a cancel
    // is dropped.
    if (token.isCancelled() || (failure && isCancellation(failure))) {
        co_return;
    }
    if (failure) {
        handlers.failed(errorMessage(failure, request.fallback));
    } else {
        handlers.found(std::move(reply.users));
    }
}

QCoro::Task<OpenedConversation> openConversationWith(QPointer<PallixStore> store, User user,
                                                     QString fallback) {
    std::exception_ptr failure;
    try {
        co_await store->openDirectConversation(user);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return OpenedConversation{true, std::nullopt};
    }
    // Not opened and no text: callers tell a cancellation from a failure by the missing error.
    if (isCancellation(failure)) {
        co_return OpenedConversation{};
    }
    co_return OpenedConversation{false, errorMessage(failure, fallback)};
}

} // namespace pallix
