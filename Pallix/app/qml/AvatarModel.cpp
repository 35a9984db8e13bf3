/*
 * Backs an avatar view: it holds the user, fallback name, presence and size, derives the image
 * address from the user and the account, and keeps the downloaded bytes. Changes to the user, the
 * account store or its account lead to reload(), which compares addresses and starts a cancellable
 * load only when needed. The load runs as a coroutine that may outlive the model, so it reaches it
 * through a guarded pointer.
 */
#include "AvatarModel.h"

#include "client/PallixClient.h"

#include <QTimer>

namespace pallix {

namespace {

// An invalid, null or empty map value means no user. Missing keys leave empty strings, so a map
// with only an id still gives a user.
std::optional<User> userFrom(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    const QVariantMap map = value.toMap();
    if (map.isEmpty()) {
        return std::nullopt;
    }
    User user;
    user.id = map.value(QStringLiteral("id")).toString();
    user.username = map.value(QStringLiteral("username")).toString();
    user.display_name = map.value(QStringLiteral("display_name")).toString();
    const QVariant avatar = map.value(QStringLiteral("avatar_url"));
    // Anything but a string leaves avatar_url unset, which keeps "no avatar" distinct from an
    // empty address.
    if (avatar.isValid() && !avatar.isNull() && avatar.typeId() == QMetaType::QString) {
        user.avatar_url = avatar.toString();
    }
    return user;
}

} // namespace

AvatarModel::AvatarModel(QObject* parent)
    : QObject(parent) {
    // The first load starts once the bindings of the view are in place.
    QTimer::singleShot(0, this, [this]() {
        // Until this is set reload() returns at once, so properties bound during creation cause
        // one load instead of one per setter.
        m_loadStarted = true;
        reload();
    });
}

void AvatarModel::setUser(const QVariant& user) {
    m_userValue = user;
    m_identity.user = userFrom(user);
    emit userChanged();
    emit identityChanged();
    emit labelChanged();
    // The user is not compared with the old one; reload() finds out whether the address really
    // changed.
    reload();
}

QVariant AvatarModel::fallbackName() const {
    return m_identity.fallbackName ? QVariant(*m_identity.fallbackName) : QVariant();
}

void AvatarModel::setFallbackName(const QVariant& name) {
    std::optional<QString> value;
    if (name.isValid() && !name.isNull()) {
        value = name.toString();
    }
    if (value == m_identity.fallbackName) {
        return;
    }
    // No reload follows, because the image address depends on the user and the account only.
    m_identity.fallbackName = value;
    emit identityChanged();
    emit labelChanged();
}

QVariant AvatarModel::presence() const {
    return m_presence ? QVariant(*m_presence) : QVariant();
}

void AvatarModel::setPresence(const QVariant& presence) {
    std::optional<bool> value;
    if (presence.isValid() && !presence.isNull()) {
        value = presence.toBool();
    }
    if (value != m_presence) {
        m_presence = value;
        emit presenceChanged();
        emit labelChanged();
    }
}

void AvatarModel::setSize(qreal size) {
    if (!qFuzzyCompare(size, m_size)) {
        m_size = size;
        emit sizeChanged();
    }
}

void AvatarModel::setAccounts(AccountStore* accounts) {
    if (accounts == m_accounts) {
        return;
    }
    // Without this, a replaced store that is still alive would go on triggering reloads.
    disconnect(m_accountConnection);
    m_accounts = accounts;
    if (accounts) {
        m_accountConnection = connect(accounts, &AccountStore::accountChanged, this, &AvatarModel::reload);
    }
    emit accountsChanged();
    reload();
}

std::optional<QUrl> AvatarModel::imageURL() const {
    return avatarImageURL(m_identity.user, m_accounts ? m_accounts->account() : std::nullopt);
}

QString AvatarModel::imageURLText() const {
    const auto url = imageURL();
    return url ? url->toString(QUrl::FullyEncoded) : QString();
}

void AvatarModel::reload() {
    if (!m_loadStarted) {
        return;
    }
    const auto url = imageURL();
    const QString key = url ? url->toString(QUrl::FullyEncoded) : QString();
    if (key == m_loadedKey && m_load.key()) {
        return;
    }
    m_loadedKey = key;
    emit imageURLChanged();
    // The old picture goes before the new download starts, so it is not shown for the new address
    // meanwhile.
    setImageData({});
    if (!url) {
        m_load.cancel();
        return;
    }
    QPointer<PallixClient> client = m_accounts ? m_accounts->client() : nullptr;
    QPointer<AvatarModel> self(this);
    AvatarDataCache* cache = m_cache;
    // The lambda's capture copies the QUrl behind this reference, so the load does not depend on
    // the local url.
    const QUrl& target = *url;
    m_load.run(
        key,
        [self, cache, target, client](CancelToken cancel) {
            return load(self, cache, target, client, cancel);
        },
        true);
}

QCoro::Task<void> AvatarModel::load(QPointer<AvatarModel> self, AvatarDataCache* cache, QUrl url,
                                    QPointer<PallixClient> client, CancelToken cancel) {
    try {
        // A client that is missing or already destroyed takes the same path as a cancelled load.
        if (!client) {
            throw CancellationError();
        }
        QCoro::Task<QByteArray> fetch = cache->data(url, client.data(), cancel);
        const QByteArray bytes = co_await std::move(fetch);
        // Bytes that arrive after a cancellation are dropped here, so an old download cannot
        // overwrite the picture of a newer address.
        cancel.throwIfCancelled();
        if (self) {
            self->setImageData(bytes);
        }
    } catch (...) {
        // Any failure, a cancellation too, drops the address so the next showing downloads again.
        cache->remove(url);
    }
}

void AvatarModel::setImageData(const QByteArray& data) {
    if (data != m_imageData) {
        m_imageData = data;
        emit imageDataChanged();
    }
}

} // namespace pallix
