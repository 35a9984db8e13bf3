/*
 * Derives what an avatar shows (name, initials, hue, presence dot) and which address its picture
 * is loaded from, and keeps downloaded image bytes in memory. A lookup returns cached bytes at
 * once or awaits a fetch and stores its result. The cache pairs a hash of bytes with a list of
 * URLs in storing order, and both must change together. Its coroutines use the cache after
 * suspending, so it has to outlive them.
 */
#include "common/Avatar.h"

#include "client/PallixClient.h"
#include "client/ServerAddress.h"
#include "common/Appearance.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace pallix {

QVariant userValue(const User& user) {
    QVariantMap map{{QStringLiteral("id"), user.id},
                    {QStringLiteral("username"), user.username},
                    {QStringLiteral("display_name"), user.display_name}};
    if (user.avatar_url) {
        map.insert(QStringLiteral("avatar_url"), *user.avatar_url);
    }
    return map;
}

namespace {

QString firstGrapheme(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // Cutting at a grapheme boundary keeps a letter with its combining accent, or a joined emoji,
    // whole. Empty text has no next boundary and yields an empty string.
    return end > 0 ? text.left(end) : text.left(1);
}

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace

QString AvatarIdentity::name() const {
    if (user) {
        return user->display_name;
    }
    return fallbackName.value_or(QStringLiteral("User"));
}

QString AvatarIdentity::colorSeed() const {
    if (user) {
        // Seeding with the id keeps the colour when the display name changes.
        return user->id;
    }
    return fallbackName.value_or(QStringLiteral("User"));
}

double AvatarIdentity::hue() const {
    return avatarHue(colorSeed());
}

QString AvatarIdentity::initials() const {
    if (user) {
        return user->initials();
    }
    const QStringList words =
        fallbackName.value_or(QStringLiteral("User")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A fallback name that is empty or just spaces leaves no words.
    if (words.isEmpty()) {
        return QStringLiteral("?");
    }
    QString letters;
    // The first two words count: "ada lovelace king" gives "AL".
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        letters += firstGrapheme(words.at(i));
    }
    return letters.toUpper();
}

QString AvatarIdentity::accessibilityText(std::optional<bool> presence) const {
    QString text = QStringLiteral("Profile image for ") + name();
    if (presence) {
        text += *presence ? QStringLiteral(", online") : QStringLiteral(", offline");
    }
    return text;
}

PresenceDot PresenceDot::forSize(double size) {
    PresenceDot dot;
    // Size 40 gives a diameter of 12 and a ring of 2.4; size 20 would give 6, is raised to 8, and
    // gets a ring of 1.6.
    dot.diameter = std::max(std::round(size * 0.3), 8.0);
    dot.ring = std::max(dot.diameter * 0.2, 1.5);
    return dot;
}

std::optional<QUrl> avatarImageURL(const std::optional<User>& user,
                                   const std::optional<StoredAccount>& activeAccount) {
    if (!user || !user->avatar_url) {
        return std::nullopt;
    }
    const QUrl avatar(*user->avatar_url, QUrl::StrictMode);
    if (!avatar.isValid() || avatar.isRelative()) {
        return std::nullopt;
    }
    // Someone else's picture, or any picture without an active account, is loaded from its own
    // address.
    if (!activeAccount || user->id != activeAccount->userID) {
        if (!isWebScheme(avatar)) {
            return std::nullopt;
        }
        return avatar;
    }
    const QUrl space = activeAccount->url();
    if (isSameOrigin(avatar, space)) {
        return avatar;
    }
    QUrl own = space;
    QString path = own.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    // The Space's base path is kept and the id is escaped into a single segment: "/team" and id
    // "a/b" give "/team/api/client/v1/users/a%2Fb/avatar".
    path += QStringLiteral("api/client/v1/users/") + QString::fromLatin1(QUrl::toPercentEncoding(user->id)) +
            QStringLiteral("/avatar");
    own.setPath(path, QUrl::TolerantMode);
    // The picture's query moves along, so addresses that differ just there stay different; without
    // one, any query of the Space address is cleared.
    if (avatar.hasQuery()) {
        own.setQuery(avatar.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    } else {
        own.setQuery(QString());
    }
    if (!isWebScheme(own)) {
        return std::nullopt;
    }
    return own;
}

AvatarDataCache& AvatarDataCache::shared() {
    static AvatarDataCache cache(80);
    return cache;
}

QCoro::Task<QByteArray> AvatarDataCache::data(QUrl url, PallixClient* client, CancelToken cancel) {
    QPointer<PallixClient> guard(client);
    // The lambda is no coroutine itself: it hands copies to download, so a suspended download does
    // not depend on the lambda's captures. The QPointer turns null if the client is destroyed.
    Fetch fetch = [guard, cancel](QUrl target) { return download(guard, target, cancel); };
    // Named: a temporary with a destructor inside a co_await expression is not safe with GCC 12.
    QCoro::Task<QByteArray> lookup = data(url, std::move(fetch));
    const QByteArray bytes = co_await std::move(lookup);
    co_return bytes;
}

QCoro::Task<QByteArray> AvatarDataCache::download(QPointer<PallixClient> client, QUrl url,
                                                  CancelToken cancel) {
    if (!client) {
        throw CancellationError();
    }
    const QByteArray bytes = co_await client->imageData(url, cancel);
    co_return bytes;
}

QCoro::Task<QByteArray> AvatarDataCache::data(QUrl url, Fetch fetch) {
    if (const auto found = m_values.constFind(url); found != m_values.constEnd()) {
        co_return *found;
    }
    // A fetch that throws leaves here before store, so failures are not cached and the next lookup
    // tries again.
    const QByteArray bytes = co_await fetch(url);
    store(url, bytes);
    co_return bytes;
}

void AvatarDataCache::remove(const QUrl& url) {
    m_values.remove(url);
    m_order.removeAll(url);
}

void AvatarDataCache::store(const QUrl& url, const QByteArray& bytes) {
    m_values.insert(url, bytes);
    m_order.removeAll(url);
    // Measured after removing the URL itself, so storing a known one again at capacity evicts
    // nothing and moves it to the end. With 80 others present, the list grows to 81 and the oldest
    // goes.
    const bool full = m_order.size() >= m_capacity;
    m_order.append(url);
    if (full) {
        m_values.remove(m_order.takeFirst());
    }
}

} // namespace pallix
