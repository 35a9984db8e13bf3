/*
 * Runs coroutines that nobody awaits: detach wraps the task in catching, which hands whatever the
 * task throws to reportDetachedError, and that logs it unless it is a cancellation.
 */
#include "support/Async.h"

#include "support/SupportLog.h"

#include <typeinfo>

namespace pallix {

void reportDetachedError(const char* where, const std::exception_ptr& error) {
    if (!error || isCancellation(error)) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCWarning(lcSupport).noquote() << "pallix:" << where << "failed:" << typeid(e).name() << e.what();
    } catch (...) {
        qCWarning(lcSupport).noquote() << "pallix:" << where << "failed with an unknown error";
    }
}

namespace {
// Only the pointer in where is kept until the task ends, so the text must live that long, as a
// string literal does.
QCoro::Task<void> catching(QCoro::Task<void> task, const char* where) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportDetachedError(where, std::current_exception());
    }
}
} // namespace

void detach(QCoro::Task<void> task, const char* where) {
    // The wrapper is eager and destroys itself when it finishes.
    auto wrapper = catching(std::move(task), where);
    Q_UNUSED(wrapper);
}

} // namespace pallix
