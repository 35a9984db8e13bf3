#pragma once

#include "conversation/LinkPreviews.h"
#include "support/Async.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pallix {

class AccountStore;

// The link previews under one message: asked for when its text holds a web address, asked again
// while the Space is still making them, at most three cards with a safe address.
class LinkPreviewsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString messageID READ messageID WRITE setMessageID NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool deleted READ deleted WRITE setDeleted NOTIFY inputsChanged FINAL)
    // False while the message is not on screen: its previews are asked for once it shows. Once
    // asked for, they are kept when it scrolls away again.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged FINAL)
    // {url, title, description, host, thumbnailPath}, in the Space's order.
    Q_PROPERTY(QVariantList previews READ previews NOTIFY previewsChanged FINAL)

public:
    explicit LinkPreviewsModel(QObject* parent = nullptr);

    // Tests run the waits between polls on a manual clock.
    static void setClock(Clock* clock);

    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    QString messageID() const { return m_messageID; }
    void setMessageID(const QString& id);
    QString text() const { return m_text; }
    void setText(const QString& text);
    bool deleted() const { return m_deleted; }
    void setDeleted(bool deleted);
    bool active() const { return m_active; }
    void setActive(bool active);
    QVariantList previews() const { return m_previews; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();
    void previewsChanged();

private:
    Message shownMessage() const;
    QString loadKey(const Message& message) const;
    void restart();
    void start();

    QPointer<AccountStore> m_accounts;
    QString m_messageID;
    QString m_text;
    bool m_deleted = false;
    bool m_active = true;
    bool m_complete = false;
    bool m_startQueued = false;
    QVariantList m_previews;
    KeyedTask<QString> m_task;
};

// A preview card's thumbnail, loaded from the Space's own preview image path, cropped to fill.
class LinkPreviewThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString messageID READ messageID WRITE setMessageID NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString thumbnailPath READ thumbnailPath WRITE setThumbnailPath NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged FINAL)

public:
    explicit LinkPreviewThumbnail(QQuickItem* parent = nullptr);

    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    QString messageID() const { return m_messageID; }
    void setMessageID(const QString& id);
    QString thumbnailPath() const { return m_path; }
    void setThumbnailPath(const QString& path);
    bool hasImage() const { return !m_image.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void inputsChanged();
    void imageChanged();

protected:
    void componentComplete() override;

private:
    void restart();

    QPointer<AccountStore> m_accounts;
    QString m_messageID;
    QString m_path;
    QImage m_image;
    bool m_complete = false;
    KeyedTask<QString> m_task;
};

} // namespace pallix
