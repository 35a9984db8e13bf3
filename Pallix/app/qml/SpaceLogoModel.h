#pragma once

#include "accounts/AccountStore.h"
#include "app/SpaceLogoImages.h"
#include "support/Async.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// The load and the bytes behind one SpaceLogoView: keyed by the address and the shared cache's
// retry generation, so a retry starts a new load for every logo still missing.
class SpaceLogoModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QByteArray imageData READ imageData NOTIFY imageDataChanged FINAL)

public:
    explicit SpaceLogoModel(QObject* parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString& url);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    QByteArray imageData() const;

    void setImages(SpaceLogoImages* images);

signals:
    void urlChanged();
    void accountsChanged();
    void imageDataChanged();

private:
    void restart();

    QString m_url;
    QPointer<AccountStore> m_accounts;
    QPointer<SpaceLogoImages> m_images;
    KeyedTask<QPair<QString, int>> m_load;
    bool m_ready = false;
};

} // namespace pallix
