/*
 * Keeps the encoded bytes of logos by address and tracks each address through its download. load()
 * puts an address in the in-flight set, then moves it to the data on success or to the failed set
 * on an error; a cancelled one ends up in neither. Addresses found in one of the three are
 * skipped, so retryFailed() has to empty the failed set before load() will fetch those again.
 */
#include "app/SpaceLogoImages.h"

#include "common/AppLink.h"
#include "common/Avatar.h"
#include "common/ImageDecode.h"

#include <QPointer>
#include <QUrl>

namespace pallix {

SpaceLogoImages::SpaceLogoImages(AvatarDataCache* cache, QObject* parent)
    : QObject(parent)
    , m_cache(cache ? cache : &AvatarDataCache::shared()) {}

SpaceLogoImages& SpaceLogoImages::shared() {
    // Allocated once and not deleted, so it does not run a destructor during static destruction at
    // exit.
    static SpaceLogoImages* images = new SpaceLogoImages();
    return *images;
}

QCoro::Task<void> SpaceLogoImages::load(std::optional<QString> url, PallixClient* client,
                                        CancelToken cancel) {
    if (!url || url->isEmpty() || m_data.contains(*url) || m_inFlight.contains(*url) ||
        m_failed.contains(*url)) {
        co_return;
    }
    const QUrl parsed(*url, QUrl::StrictMode);
    // Only web addresses are fetched; anything else is left alone without counting as a failure.
    if (!parsed.isValid() || !isAcceptableSpaceURL(*url)) {
        co_return;
    }
    const QString address = *url;
    // Marked before the first suspension, so a second load() of the same address made during the
    // download returns early.
    m_inFlight.insert(address);
    emit inFlightChanged();

    // The object may be destroyed while the download is awaited. After the await, members are
    // touched only once this pointer has been checked; the cache pointer is copied for the same
    // reason, as the failure path uses it before that check.
    QPointer<SpaceLogoImages> self(this);
    AvatarDataCache* cache = m_cache;
    try {
        QCoro::Task<QByteArray> fetch = cache->data(parsed, client, cancel);
        const QByteArray bytes = co_await std::move(fetch);
        if (!self) {
            co_return;
        }
        m_data.insert(address, bytes);
        emit dataChanged();
        finishLoad(address);
    } catch (...) {
        const bool cancelled = isCancellation(std::current_exception());
        cache->remove(parsed);
        if (!self) {
            co_return;
        }
        // A view that went away is no failure of the logo: the next view simply loads it again.
        if (!cancelled) {
            m_failed.insert(address);
            emit failedChanged();
        }
        finishLoad(address);
    }
}

void SpaceLogoImages::finishLoad(const QString& url) {
    // An address that is not in flight causes no signal.
    if (m_inFlight.remove(url)) {
        emit inFlightChanged();
    }
}

void SpaceLogoImages::retryFailed() {
    if (m_failed.isEmpty()) {
        return;
    }
    // The set is emptied before the generation signal goes out, so a view that answers it by
    // calling load() is not turned away by the old failure.
    m_failed.clear();
    ++m_retryGeneration;
    emit failedChanged();
    emit retryGenerationChanged();
}

QImage SpaceLogoImages::image(const std::optional<QString>& url) const {
    if (!url) {
        return {};
    }
    const auto found = m_data.constFind(*url);
    if (found == m_data.constEnd()) {
        return {};
    }
    return decodeImage(*found);
}

} // namespace pallix
