#pragma once

#include "support/Async.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pallix {

class AccountStore;

// One attachment image: loads the bytes through the active account's client, decodes them to a
// bounded bitmap off the GUI thread and draws it (fitted, or cropped to fill a tile). A new load
// key (account, attachment, status, preview readiness, retry count) cancels the running load.
//
// Inline (`fullSize` false): only a "ready" attachment is asked for, its reduced preview once the
// Space has one; at most 1200 pixels. Full size: always the uploaded file, at most 4096 pixels;
// the image shown stays while a retry runs.
class AttachmentImageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString attachmentID READ attachmentID WRITE setAttachmentID NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool previewReady READ previewReady WRITE setPreviewReady NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool fullSize READ fullSize WRITE setFullSize NOTIFY inputsChanged FINAL)
    // Crop to fill the item (tiles) instead of fitting inside it.
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY inputsChanged FINAL)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int attempt READ attempt NOTIFY stateChanged FINAL)
    // Shown until the first image of this item arrives (the inline image in the preview).
    Q_PROPERTY(QImage placeholder READ placeholder WRITE setPlaceholder NOTIFY inputsChanged FINAL)

    // "image", "unavailable", "error" or "loading".
    Q_PROPERTY(QString loadState READ loadState NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged FINAL)
    Q_PROPERTY(QImage image READ image NOTIFY stateChanged FINAL)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString loadKey READ loadKey NOTIFY stateChanged FINAL)

public:
    static constexpr int inlinePixels = 1200;
    static constexpr int fullPixels = 4096;

    explicit AttachmentImageItem(QQuickItem* parent = nullptr);
    ~AttachmentImageItem() override;

    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    QString attachmentID() const { return m_attachmentID; }
    void setAttachmentID(const QString& id);
    QString status() const { return m_status; }
    void setStatus(const QString& status);
    bool previewReady() const { return m_previewReady; }
    void setPreviewReady(bool ready);
    bool fullSize() const { return m_fullSize; }
    void setFullSize(bool fullSize);
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    int attempt() const { return m_attempt; }
    QImage placeholder() const { return m_placeholder; }
    void setPlaceholder(const QImage& image);

    QString loadState() const;
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    QImage image() const { return m_image; }
    QSize imageSize() const { return shownImage().size(); }
    QString loadKey() const;

    Q_INVOKABLE void retry();

    void paint(QPainter* painter) override;

signals:
    void inputsChanged();
    void stateChanged();

protected:
    void componentComplete() override;

private:
    const QImage& shownImage() const { return m_image.isNull() ? m_placeholder : m_image; }
    void restart();
    QCoro::Task<void> load(CancelToken token);

    QPointer<AccountStore> m_accounts;
    QString m_attachmentID;
    QString m_status;
    bool m_previewReady = false;
    bool m_fullSize = false;
    bool m_fill = false;
    qreal m_radius = 0;
    int m_attempt = 0;
    QImage m_placeholder;
    QImage m_image;
    QString m_error;
    bool m_loading = false;
    bool m_complete = false;
    KeyedTask<QString> m_task;
};

} // namespace pallix
