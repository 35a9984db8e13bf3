#pragma once

#include "support/Cancellation.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix {

class AvatarDataCache;
class PallixClient;

// Logos of the signed-in Spaces, downloaded at most once per process through the shared image
// cache. Failed addresses are not tried again until retryFailed(), which the store calls after a
// reset, after a successful load and whenever realtime connects.
class SpaceLogoImages : public QObject {
    Q_OBJECT
    Q_PROPERTY(int retryGeneration READ retryGeneration NOTIFY retryGenerationChanged FINAL)
public:
    explicit SpaceLogoImages(AvatarDataCache* cache = nullptr, QObject* parent = nullptr);

    static SpaceLogoImages& shared();

    // Loads the logo unless it is loaded, loading, failed or not a web address. Never throws.
    QCoro::Task<void> load(std::optional<QString> url, PallixClient* client, CancelToken cancel = {});
    void finishLoad(const QString& url);
    void retryFailed();

    // The decoded logo, or a null image. Decodes on every call.
    QImage image(const std::optional<QString>& url) const;
    QByteArray bytes(const QString& url) const { return m_data.value(url); }

    const QHash<QString, QByteArray>& data() const { return m_data; }
    const QSet<QString>& inFlight() const { return m_inFlight; }
    const QSet<QString>& failed() const { return m_failed; }
    int retryGeneration() const { return m_retryGeneration; }

signals:
    void dataChanged();
    void inFlightChanged();
    void failedChanged();
    void retryGenerationChanged();

private:
    AvatarDataCache* m_cache;
    QHash<QString, QByteArray> m_data;
    QSet<QString> m_inFlight;
    QSet<QString> m_failed;
    int m_retryGeneration = 0;
};

} // namespace pallix
