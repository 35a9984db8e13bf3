#pragma once

#include "client/ApiError.h"
#include "client/ApiPath.h"
#include "client/Decode.h"
#include "model/Message.h"
#include "model/ServerInfo.h"
#include "support/Async.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace pallix {

// Query items of a request; their order on the wire is not promised.
using Query = QMap<QString, QString>;

// Awaited with every new token pair (access token, refresh token) before anyone goes on with it.
using TokensRotated = std::function<QCoro::Task<void>(QString accessToken, QString refreshToken)>;

// Where and how to send the bytes of an upload, as a Space hands it out.
struct UploadTarget {
    QString url;
    QString method; // empty: "PUT"
    QMap<QString, QString> headers;

    static UploadTarget from(const UploadInstructions& instructions) {
        return UploadTarget{instructions.url, instructions.method, instructions.headers};
    }
};

// The result of a password sign-in.
struct LoginOutcome {
    enum class Kind { session, mfaRequired };
    Kind kind = Kind::session;
    std::optional<AuthSession> session; // for session
    QString token;                      // for mfaRequired: the challenge to send back with the code
    qint64 expiresIn = 300;             // for mfaRequired
};

// The reply of the download-address request.
struct DownloadLink {
    QString url;
};
template <> DownloadLink fromJson<DownloadLink>(const Json& value);

// The REST client of one account: every request to a Space's client API goes through it. It lives
// on the GUI thread; its operations are coroutines, so its state is only touched between awaits.
class PallixClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* apiRoot = "api/client/v1";
    static constexpr qint64 defaultTimeoutMs = 60'000;
    // Bounds of the answers held in memory. The timeout above is an idle one; the deadline holds
    // however slowly the bytes keep coming.
    static constexpr qint64 answerDeadlineMs = 5 * 60'000;
    // The largest real page (the first history page of a 10,000-message room) is about 9 MB.
    static constexpr qint64 maxJsonBodyBytes = qint64(64) << 20;
    static constexpr qint64 maxImageBytes = qint64(128) << 20;
    static constexpr qint64 maxHeaderLines = 500;
    static constexpr qint64 maxHeaderBytes = qint64(256) << 10;

    explicit PallixClient(const QUrl& baseURL, std::optional<QString> accessToken = std::nullopt,
                          std::optional<QString> refreshToken = std::nullopt, QObject* parent = nullptr);
    ~PallixClient() override;

    // Timers (the idle timeout of every transfer) run on this clock; tests pass a ManualClock.
    void setClock(Clock& clock) { m_clock = &clock; }

    // Scheme "https" when there is none; exactly one trailing "/" of the path dropped.
    static QUrl normalizedBaseURL(const QUrl& url);
    // The base URL, "api/client/v1" and the path. Variable parts of the path must come from
    // pathSegment()/apiPath(); what a path cannot hold is escaped, so a query never rides in it.
    QUrl url(const QString& path) const;

    QUrl baseURL() const { return m_baseURL; }
    std::optional<QString> accessToken() const { return m_accessToken; }
    std::optional<QString> refreshToken() const { return m_refreshToken; }
    quint64 credentialGeneration() const { return m_generation; }
    quint64 nextRefreshID() const { return m_nextRefreshID; }
    bool isRefreshing() const { return m_refresh.has_value(); }
    // The sign-in of the account this client serves could not be read (a locked keyring): until the
    // next configuration, a request that needs it is not sent and fails with this sentence.
    void withholdSignedRequests(const QString& sentence);
    bool isWithholdingSignedRequests() const { return m_withheldBecause.has_value(); }

    // ---- Requests to the client API ----
    // A failure is PallixAPIError for an answer outside 2xx, the decoder's error for a reply that
    // does not decode, TransportError below HTTP, and CancellationError when the credentials
    // changed while the request was out. A 401 to the current token refreshes once and retries once.

    template <class T> QCoro::Task<T> get(QString path, Query query = {}, CancelToken cancel = {}) {
        return send<T>("GET", std::move(path), std::nullopt, std::move(query), true, std::nullopt, cancel);
    }

    template <class T>
    QCoro::Task<T> send(QByteArray method, QString path, std::optional<nlohmann::json> body = std::nullopt,
                        Query query = {}, bool authenticated = true,
                        std::optional<double> timeoutSeconds = std::nullopt, CancelToken cancel = {}) {
        // Named, not a braced temporary inside co_await: GCC 12 destroys such temporaries twice.
        ApiCall request{std::move(method), std::move(path), std::move(body),
                        std::move(query),  authenticated,   timeoutSeconds};
        const QByteArray reply = co_await call(std::move(request), std::move(cancel));
        co_return decodeReply<T>(reply);
    }

    // Answers up to this size are decoded where they arrive: about a millisecond's work, less than
    // the trip through the pool, whose result waits behind whatever the window's thread took up
    // meanwhile (a frame, other replies).
    static constexpr qsizetype decodedInPlaceBytes = 48 * 1024;

    // As get, with a larger answer decoded on the thread pool, for pages large enough to hold up the
    // GUI thread. The caller resumes on the GUI thread; a cancellation ends the wait, not the
    // decoding. prepare, when given, runs where the decoding ran, on the decoded value.
    template <class T>
    QCoro::Task<T> getDecodedAway(QString path, Query query = {}, CancelToken cancel = {},
                                  std::function<void(T&)> prepare = {}) {
        ApiCall request{"GET", std::move(path), std::nullopt, std::move(query), true, std::nullopt};
        QByteArray reply = co_await call(std::move(request), cancel);
        if (reply.size() <= decodedInPlaceBytes) {
            co_return decodePrepared(reply, prepare);
        }
        // The decoder's own errors cross the pool as they are (QtConcurrent would wrap them); the
        // value is held once, so it moves without copying the page. The text goes with the
        // decoder, so its megabytes are handed back on the pool, not here.
        struct Decoded {
            std::optional<T> value;
            std::exception_ptr error;
        };
        QFuture<std::shared_ptr<Decoded>> decoding =
            QtConcurrent::run([reply = std::move(reply), prepare = std::move(prepare)]() {
                auto decoded = std::make_shared<Decoded>();
                try {
                    decoded->value.emplace(decodePrepared(reply, prepare));
                } catch (...) {
                    decoded->error = std::current_exception();
                }
                return decoded;
            });
        const std::shared_ptr<Decoded> decoded = co_await awaitFuture(std::move(decoding), std::move(cancel));
        if (decoded->error) {
            std::rethrow_exception(decoded->error);
        }
        co_return std::move(*decoded->value);
    }

    // POST of a JSON object; any 2xx is success and the body is not read.
    QCoro::Task<void> post(QString path, nlohmann::json body, CancelToken cancel = {});
    template <class T> QCoro::Task<T> post(QString path, nlohmann::json body, CancelToken cancel = {}) {
        return send<T>("POST", std::move(path), std::move(body), {}, true, std::nullopt, cancel);
    }

    // DELETE; the body of a success is not read.
    QCoro::Task<void> del(QString path, std::optional<double> timeoutSeconds = std::nullopt,
                          CancelToken cancel = {});

    // One attempt without any 401 handling, for the generation the caller captured.
    template <class T = void>
    QCoro::Task<T> perform(QByteArray method, QString path, std::optional<nlohmann::json> body, Query query,
                           bool authenticated, quint64 expectedGeneration,
                           std::optional<double> timeoutSeconds = std::nullopt, CancelToken cancel = {}) {
        ApiCall request{std::move(method), std::move(path), std::move(body),
                        std::move(query),  authenticated,   timeoutSeconds};
        const QByteArray reply = co_await attempt(std::move(request), expectedGeneration, std::move(cancel));
        if constexpr (!std::is_void_v<T>) {
            co_return decodeReply<T>(reply);
        }
    }

    // ---- Credentials ----
    // Makes the client hold a new pair: starts the one shared refresh, or joins the one in flight.
    QCoro::Task<void> refreshTokens();
    // After the Space answered 401 to a request sent with `presented` in credential generation
    // `generation`: refreshes unless the pair changed meanwhile (someone else refreshed already).
    // Throws a cancellation when the client went to other credentials.
    QCoro::Task<void> refreshAfterRefusal(std::optional<QString> presented, quint64 generation);
    // Ends the credential generation: requests still out end as cancellations, a refresh in flight
    // is cancelled and forgotten.
    void invalidateRefresh();
    QCoro::Task<void> configure(QUrl baseURL, std::optional<QString> accessToken,
                                std::optional<QString> refreshToken, TokensRotated onTokensRotated = {});
    QCoro::Task<void> publishCurrentTokens();
    QCoro::Task<void> relinquishTokens();

    // ---- Before a session ----
    QCoro::Task<WellKnown> discover();
    QCoro::Task<LoginOutcome> login(QString login, QString password);
    QCoro::Task<AuthSession> verifyMfa(QString token, QString code);
    QCoro::Task<InvitationPreview> invitation(QString token);
    QCoro::Task<AuthSession> acceptInvitation(QString token, nlohmann::json body);

    // ---- File bytes ----
    QCoro::Task<void> upload(QByteArray data, UploadTarget target, CancelToken cancel = {});
    // Streams the body from the file; it is never read into memory as a whole.
    QCoro::Task<void> uploadFile(QString filePath, UploadTarget target, CancelToken cancel = {});
    QCoro::Task<QUrl> downloadLink(QString attachmentID, bool preview, CancelToken cancel = {});
    QCoro::Task<QByteArray> attachmentImageData(QString attachmentID, bool preview, CancelToken cancel = {});
    // Streams the attachment into a new private folder ("pallix-download-<UUID>" in the temporary
    // directory) and returns the file's path. The caller owns the file.
    QCoro::Task<QString> downloadFile(QString attachmentID, QString filename, CancelToken cancel = {});
    QCoro::Task<QString> downloadFile(Attachment attachment, CancelToken cancel = {}) {
        return downloadFile(attachment.id, attachment.filename, cancel);
    }
    // Sends the bearer token only when the image lives on the Space's own origin.
    QCoro::Task<QByteArray> imageData(QUrl url, CancelToken cancel = {});
    QCoro::Task<QByteArray> fetchImage(QUrl url, bool authorized, CancelToken cancel = {});

    // The file name a download is saved under.
    static QString downloadFileName(const QString& filename);

private:
    struct ApiCall {
        QByteArray method;
        QString path;
        std::optional<nlohmann::json> body;
        Query query;
        bool authenticated = true;
        std::optional<double> timeoutSeconds;
    };
    // A request as it goes on the wire.
    struct Outgoing {
        QUrl url;
        QByteArray method;
        QList<QPair<QByteArray, QByteArray>> headers;
        std::optional<QByteArray> body;
        std::optional<QString> bearer; // set only for the Space's own origin
        qint64 timeoutMs = defaultTimeoutMs;
        qint64 maxBodyBytes = maxJsonBodyBytes;
    };
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    struct RefreshOperation {
        quint64 id = 0;
        quint64 credentialGeneration = 0;
        QString presentedToken;
        SharedTask<void> task;
    };

    QCoro::Task<QByteArray> call(ApiCall call, CancelToken cancel);
    QCoro::Task<QByteArray> attempt(ApiCall call, quint64 expectedGeneration, CancelToken cancel);
    Outgoing buildApiRequest(const ApiCall& call) const;
    QCoro::Task<Answer> exchange(Outgoing outgoing, CancelToken cancel);
    // exchange() for the credentials of one generation: when they changed meanwhile, the answer or
    // failure is dropped and a cancellation thrown instead.
    QCoro::Task<Answer> exchangeInGeneration(Outgoing outgoing, quint64 generation, CancelToken cancel);
    static QCoro::Task<void> runRefresh(QPointer<PallixClient> self, QString refreshToken,
                                        TokensRotated callback, quint64 generation, CancelToken cancel);
    void adoptSession(const QString& accessToken, const QString& refreshToken);
    CancelToken generationToken() const { return m_generationCancel->token(); }
    void checkSpaceAddress() const;
    // The answer decoded, with prepare run on it when given.
    template <class T>
    static T decodePrepared(const QByteArray& reply, const std::function<void(T&)>& prepare) {
        T value = decodeReply<T>(reply);
        if (prepare) {
            prepare(value);
        }
        return value;
    }

    QUrl m_baseURL;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    quint64 m_generation = 0;
    quint64 m_nextRefreshID = 0;
    std::optional<RefreshOperation> m_refresh;
    TokensRotated m_onTokensRotated;
    std::optional<QString> m_withheldBecause;

    std::shared_ptr<CancelSource> m_generationCancel;
    QNetworkAccessManager* m_nam = nullptr;
    Clock* m_clock = &Clock::system();
};

} // namespace pallix
