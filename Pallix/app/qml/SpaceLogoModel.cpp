/*
 * Supplies the logo bytes for one address from a shared image source and starts a load when the
 * address, the accounts, the source or its retry generation changes. Bytes are looked up in the
 * source on each read, so this model keeps no copy.
 */
#include "SpaceLogoModel.h"

#include <QTimer>

namespace pallix {

SpaceLogoModel::SpaceLogoModel(QObject* parent)
    : QObject(parent) {
    setImages(&SpaceLogoImages::shared());
    // The first load waits for the event loop, so that properties set right after construction are
    // in place; until then restart() returns at once.
    QTimer::singleShot(0, this, [this]() {
        m_ready = true;
        restart();
    });
}

void SpaceLogoModel::setImages(SpaceLogoImages* images) {
    if (m_images) {
        disconnect(m_images, nullptr, this, nullptr);
    }
    m_images = images;
    connect(images, &SpaceLogoImages::dataChanged, this, &SpaceLogoModel::imageDataChanged);
    connect(images, &SpaceLogoImages::retryGenerationChanged, this, &SpaceLogoModel::restart);
    restart();
}

void SpaceLogoModel::setUrl(const QString& url) {
    if (url != m_url) {
        m_url = url;
        emit urlChanged();
        // The bytes are looked up by address, so they change with it, before any load has
        // finished.
        emit imageDataChanged();
        restart();
    }
}

void SpaceLogoModel::setAccounts(AccountStore* accounts) {
    if (accounts != m_accounts) {
        m_accounts = accounts;
        emit accountsChanged();
        restart();
    }
}

QByteArray SpaceLogoModel::imageData() const {
    return m_images && !m_url.isEmpty() ? m_images->bytes(m_url) : QByteArray();
}

void SpaceLogoModel::restart() {
    if (!m_ready || !m_images) {
        return;
    }
    const auto key = qMakePair(m_url, m_images->retryGeneration());
    QPointer<SpaceLogoImages> images = m_images;
    QPointer<PallixClient> client = m_accounts ? m_accounts->client() : nullptr;
    const std::optional<QString> url = m_url.isEmpty() ? std::nullopt : std::optional<QString>(m_url);
    m_load.run(key, [images, client, url](CancelToken cancel) -> QCoro::Task<void> {
        // The values go in as parameters because the coroutine's frame keeps those, whereas it
        // would reach captures through a lambda that may be gone.
        return [](QPointer<SpaceLogoImages> target, QPointer<PallixClient> c, std::optional<QString> address,
                  CancelToken token) -> QCoro::Task<void> {
            if (target && c) {
                QCoro::Task<void> loading = target->load(address, c.data(), token);
                co_await std::move(loading);
            }
        }(images, client, url, cancel);
    });
}

} // namespace pallix
