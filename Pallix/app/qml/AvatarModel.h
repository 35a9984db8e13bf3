/*
 * Keeps the inputs a QML avatar binds to and works out most of what it shows on each read: the
 * identity gives initials and hue, identity plus presence gives the label, and the size gives both
 * dot measures. None of these results is stored, so QML reads them again only when the matching
 * notify signal goes out. The picture's bytes are different: they sit in a member, beside a keyed
 * load whose coroutine takes guarded pointers and a cancel token.
 */
#pragma once

#include "accounts/AccountStore.h"
#include "common/Avatar.h"
#include "support/Async.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// Everything AvatarView shows: initials, hue, label, the presence dot's size, and the picture's
// bytes, loaded through the shared image cache whenever the picture's address changes.
class AvatarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The person, as the Space sends it (keys "id", "username", "display_name", "avatar_url");
    // null or undefined for none.
    Q_PROPERTY(QVariant user READ user WRITE setUser NOTIFY userChanged FINAL)
    Q_PROPERTY(QVariant fallbackName READ fallbackName WRITE setFallbackName NOTIFY identityChanged FINAL)
    Q_PROPERTY(QVariant presence READ presence WRITE setPresence NOTIFY presenceChanged FINAL)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QString initials READ initials NOTIFY identityChanged FINAL)
    Q_PROPERTY(double hue READ hue NOTIFY identityChanged FINAL)
    Q_PROPERTY(QString accessibilityText READ accessibilityText NOTIFY labelChanged FINAL)
    Q_PROPERTY(qreal dotDiameter READ dotDiameter NOTIFY sizeChanged FINAL)
    Q_PROPERTY(qreal dotRing READ dotRing NOTIFY sizeChanged FINAL)
    Q_PROPERTY(QString imageURL READ imageURLText NOTIFY imageURLChanged FINAL)
    Q_PROPERTY(QByteArray imageData READ imageData NOTIFY imageDataChanged FINAL)

public:
    explicit AvatarModel(QObject* parent = nullptr);

    QVariant user() const { return m_userValue; }
    void setUser(const QVariant& user);
    QVariant fallbackName() const;
    void setFallbackName(const QVariant& name);
    QVariant presence() const;
    void setPresence(const QVariant& presence);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    // The store is held by a guarded pointer, so this turns null once the store is destroyed.
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);

    QString initials() const { return m_identity.initials(); }
    double hue() const { return m_identity.hue(); }
    // The label rests on two inputs, so a change to either has to reach labelChanged before QML
    // reads it again.
    QString accessibilityText() const { return m_identity.accessibilityText(m_presence); }
    qreal dotDiameter() const { return PresenceDot::forSize(m_size).diameter; }
    qreal dotRing() const { return PresenceDot::forSize(m_size).ring; }
    // Empty when there is no address. QML's imageURL property reads imageURLText() instead, as a
    // plain string.
    std::optional<QUrl> imageURL() const;
    QString imageURLText() const;
    QByteArray imageData() const { return m_imageData; }

    // The cache the loads go through; the shared one unless a test gives its own.
    void setCache(AvatarDataCache* cache) { m_cache = cache; }

signals:
    void userChanged();
    void identityChanged();
    void presenceChanged();
    void labelChanged();
    void sizeChanged();
    void accountsChanged();
    void imageURLChanged();
    void imageDataChanged();

private:
    void reload();
    void setImageData(const QByteArray& data);
    // Static, with a guarded self, because a suspended coroutine can outlast the model. The
    // arguments are taken by value so that they live in the coroutine's own frame.
    static QCoro::Task<void> load(QPointer<AvatarModel> self, AvatarDataCache* cache, QUrl url,
                                  QPointer<PallixClient> client, CancelToken cancel);

    QVariant m_userValue;
    AvatarIdentity m_identity;
    // Three states: no value means the presence is not known, which is not the same as false.
    std::optional<bool> m_presence;
    qreal m_size = 32;
    QPointer<AccountStore> m_accounts;
    QMetaObject::Connection m_accountConnection;
    // A bare pointer, not owned: a cache given through setCache() has to outlive its use here.
    AvatarDataCache* m_cache = &AvatarDataCache::shared();
    KeyedTask<QString> m_load;
    QString m_loadedKey;
    bool m_loadStarted = false;
    QByteArray m_imageData;
};

} // namespace pallix
