#pragma once

#include "accounts/StoredAccount.h"
#include "model/User.h"
#include "support/Cancellation.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

class PallixClient;

// A user as an avatar view reads it: {id, username, display_name[, avatar_url]}.
QVariant userValue(const User& user);

// What an avatar shows, derived from its person (or a fallback name) alone.
struct AvatarIdentity {
    std::optional<User> user;
    std::optional<QString> fallbackName;

    // The display name unchanged (may be empty); without a user the fallback name, else "User".
    QString name() const;
    QString colorSeed() const;
    double hue() const;
    QString initials() const;
    // "Profile image for <name>", then ", online" or ", offline" when a presence is given.
    QString accessibilityText(std::optional<bool> presence) const;
};

// The presence dot: diameter round(size * 0.3), at least 8; ring d * 0.2, at least 1.5.
struct PresenceDot {
    double diameter = 0;
    double ring = 0;
    static PresenceDot forSize(double size);
};

// The address an avatar loads, if any. The signed-in user's own picture goes through the Space's
// avatar path unless it already lies on the Space's origin, so it always gets credentials. Only
// http and https addresses are ever fetched.
std::optional<QUrl> avatarImageURL(const std::optional<User>& user,
                                   const std::optional<StoredAccount>& activeAccount);

// The process-wide cache of downloaded image bytes shared by avatars and Space logos. At most
// `capacity` entries; eviction follows the order of storing, not of use. Lookups of all callers
// run on the GUI thread one at a time; downloads run outside, so two misses both download.
class AvatarDataCache {
public:
    using Fetch = std::function<QCoro::Task<QByteArray>(QUrl)>;

    explicit AvatarDataCache(int capacity = 80)
        : m_capacity(capacity) {}

    static AvatarDataCache& shared();

    // The bytes of the URL, from memory or downloaded with the client. Throws the client's error.
    QCoro::Task<QByteArray> data(QUrl url, PallixClient* client, CancelToken cancel = {});
    QCoro::Task<QByteArray> data(QUrl url, Fetch fetch);
    void remove(const QUrl& url);

    bool contains(const QUrl& url) const { return m_values.contains(url); }
    const QList<QUrl>& order() const { return m_order; }
    int capacity() const { return m_capacity; }
    qsizetype size() const { return m_values.size(); }

private:
    static QCoro::Task<QByteArray> download(QPointer<PallixClient> client, QUrl url, CancelToken cancel);
    void store(const QUrl& url, const QByteArray& bytes);

    int m_capacity;
    QHash<QUrl, QByteArray> m_values;
    QList<QUrl> m_order;
};

} // namespace pallix
