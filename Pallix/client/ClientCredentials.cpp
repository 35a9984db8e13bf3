// Token refresh and the operations through which the accounts subsystem manages a client's credentials.
#include "client/PallixClient.h"

#include "model/ServerInfo.h"

#include <QTimer>

namespace pallix {

// Keeps several refused requests from each spending a refresh. If two were sent with token A and
// the first has already refreshed to B, the second finds that A is no longer current and returns
// at once, ready to be repeated with B. A changed generation means the credentials were replaced,
// so the request is cancelled instead.
QCoro::Task<void> PallixClient::refreshAfterRefusal(std::optional<QString> presented, quint64 generation) {
    QPointer<PallixClient> self(this);
    if (m_generation != generation) {
        throw CancellationError();
    }
    if (presented == m_accessToken) {
        co_await refreshTokens();
        // The client can be destroyed during the wait, so self is tested before any member is
        // read.
        if (!self || self->m_generation != generation) {
            throw CancellationError();
        }
    }
}

// At most one refresh runs per generation: the first caller starts it and later ones wait for the
// same task. A refresh left over from an older generation is cancelled and replaced.
QCoro::Task<void> PallixClient::refreshTokens() {
    QPointer<PallixClient> self(this);
    const quint64 generation = m_generation;
    if (m_refresh) {
        if (m_refresh->credentialGeneration == generation) {
            // Join the refresh in flight; its outcome is ours.
            const SharedTask<void> task = m_refresh->task;
            co_await task.wait();
            co_return;
        }
        m_refresh->task.cancel();
    }
    m_refresh.reset();
    if (!m_refreshToken) {
        throw PallixAPIError::invalidRefreshToken();
    }
    const QString presented = *m_refreshToken;
    const TokensRotated callback = m_onTokensRotated;
    const quint64 id = ++m_nextRefreshID;
    // Not a child of this caller: a caller that goes away neither stops the refresh nor loses its tokens.
    const auto task = SharedTask<void>::start([self, presented, callback, generation](CancelToken cancel) {
        return runRefresh(self, presented, callback, generation, cancel);
    });
    // Stored before the first wait, so that a caller arriving meanwhile joins this refresh instead
    // of presenting the same token again.
    m_refresh = RefreshOperation{id, generation, presented, task};

    // The failure is held back so that the finished operation is cleared first; otherwise later
    // callers would join a refresh that has already failed.
    std::exception_ptr failure;
    try {
        co_await task.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    // Another refresh may have taken the place of this one during the wait, and the ID stops this
    // caller from clearing it.
    if (self && self->m_refresh && self->m_refresh->id == id) {
        self->m_refresh.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> PallixClient::runRefresh(QPointer<PallixClient> self, QString refreshToken,
                                           TokensRotated callback, quint64 generation, CancelToken cancel) {
    if (!self) {
        throw CancellationError();
    }
    // Arguments are built before the co_await: GCC 12 cannot keep literal arrays of its expression.
    QByteArray method("POST");
    QString path = QStringLiteral("/auth/refresh");
    nlohmann::json body = {{"refresh_token", refreshToken.toStdString()}};
    const AuthSession session =
        co_await self->send<AuthSession>(std::move(method), std::move(path), std::move(body), Query(), false);
    // If the credentials changed while the request was out, the new pair is dropped so that it
    // cannot overwrite the pair set since.
    if (cancel.isCancelled() || !self || self->m_generation != generation) {
        throw CancellationError();
    }
    // The pair is in place before the callback runs, yet those waiting for the refresh go on only
    // once the callback has finished, and a failure in it reaches them too.
    self->m_accessToken = session.access_token;
    self->m_refreshToken = session.refresh_token;
    if (callback) {
        co_await callback(session.access_token, session.refresh_token);
    }
    if (cancel.isCancelled() || !self || self->m_generation != generation) {
        throw CancellationError();
    }
}

// Raising the generation makes coroutines that are still suspended see, when they resume, that
// their credentials are out of date. The new cancel source is installed at once, so the delayed
// cancel reaches only the old one.
void PallixClient::invalidateRefresh() {
    ++m_generation;
    // Replies of the old generation are aborted on the next turn of the event loop, so no caller
    // runs inside this call and sees the client half way through a change of credentials.
    auto previous = std::exchange(m_generationCancel, std::make_shared<CancelSource>());
    QTimer::singleShot(0, this, [previous]() { previous->cancel(); });
    if (m_refresh) {
        m_refresh->task.cancel();
        m_refresh.reset();
    }
}

QCoro::Task<void> PallixClient::configure(QUrl baseURL, std::optional<QString> accessToken,
                                          std::optional<QString> refreshToken,
                                          TokensRotated onTokensRotated) {
    QPointer<PallixClient> self(this);
    const std::optional<RefreshOperation> waited = m_refresh;
    if (waited) {
        try {
            // The outcome does not matter here, because new settings are applied whether the
            // refresh succeeded or failed.
            co_await waited->task.wait();
        } catch (...) {
        }
        if (!self) {
            co_return;
        }
    }
    const QUrl normalized = normalizedBaseURL(baseURL);
    // Offered the refresh token that the refresh just replaced: our own pair is the newer one.
    const bool keep = waited && normalized == m_baseURL && refreshToken &&
                      *refreshToken == waited->presentedToken && waited->credentialGeneration == m_generation;
    // Must come after keep is worked out and before invalidateRefresh, which raises the generation
    // that keep compares.
    if (m_refresh && waited && m_refresh->id == waited->id) {
        m_refresh.reset();
    }
    invalidateRefresh();
    m_withheldBecause.reset();
    m_baseURL = normalized;
    // Example: a refresh trades R1 for R2 while the caller still offers R1. R1 equals the
    // presented token, so R2 stays; storing R1 would bring back a token that has been replaced.
    if (!keep) {
        m_accessToken = std::move(accessToken);
        m_refreshToken = std::move(refreshToken);
    }
    m_onTokensRotated = std::move(onTokensRotated);
}

// Waits for a running refresh first, so that the callback gets the resulting pair. Nothing is
// reported unless both tokens and a callback are present.
QCoro::Task<void> PallixClient::publishCurrentTokens() {
    QPointer<PallixClient> self(this);
    if (m_refresh) {
        const SharedTask<void> task = m_refresh->task;
        try {
            co_await task.wait();
        } catch (...) {
        }
        if (!self) {
            co_return;
        }
    }
    if (m_accessToken && m_refreshToken && m_onTokensRotated) {
        const TokensRotated callback = m_onTokensRotated;
        co_await callback(*m_accessToken, *m_refreshToken);
    }
}

// Hands the final pair to the callback and leaves the client without tokens. The wait is a loop
// because a new refresh may have begun by the time this one resumes.
QCoro::Task<void> PallixClient::relinquishTokens() {
    QPointer<PallixClient> self(this);
    while (self && self->m_refresh) {
        const RefreshOperation waited = *self->m_refresh;
        try {
            co_await waited.task.wait();
        } catch (...) {
        }
        if (self && self->m_refresh && self->m_refresh->id == waited.id) {
            self->m_refresh.reset();
        }
    }
    if (!self) {
        co_return;
    }
    // From here to the two resets nothing suspends, so no refresh can start in between. The copies
    // let the client forget the pair before the callback receives it.
    const std::optional<QString> access = m_accessToken;
    const std::optional<QString> refresh = m_refreshToken;
    const TokensRotated callback = m_onTokensRotated;
    invalidateRefresh();
    m_accessToken.reset();
    m_refreshToken.reset();
    if (access && refresh && callback) {
        co_await callback(*access, *refresh);
    }
}

// The sentence stays until configure or adoptSession clears it.
void PallixClient::withholdSignedRequests(const QString& sentence) {
    m_withheldBecause = sentence;
}

// Invalidating first keeps a refresh of the previous session from writing its tokens over the new
// pair.
void PallixClient::adoptSession(const QString& accessToken, const QString& refreshToken) {
    invalidateRefresh();
    m_withheldBecause.reset();
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
}

} // namespace pallix
