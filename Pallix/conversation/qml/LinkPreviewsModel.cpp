#include "LinkPreviewsModel.h"
#include "store/ViewInputs.h"

#include "accounts/AccountStore.h"
#include "client/PallixClient.h"
#include "conversation/ImageDecode.h"

#include <QPainter>
#include <QtConcurrent>

namespace pallix {

namespace {

Clock* s_clock = nullptr;

QVariantMap previewValue(const MessageLinkPreview& preview) {
    return QVariantMap{{"url", preview.safeURL().value_or(QUrl()).toString(QUrl::FullyEncoded)},
                       {"title", preview.title},
                       {"description", preview.description.value_or(QString())},
                       {"host", preview.safeURL().value_or(QUrl()).host()},
                       {"thumbnailPath", preview.thumbnail_path.value_or(QString())}};
}

std::optional<QString> activeAccountID(const AccountStore* accounts) {
    if (accounts && accounts->account()) {
        return accounts->account()->id;
    }
    return std::nullopt;
}

} // namespace

LinkPreviewsModel::LinkPreviewsModel(QObject* parent)
    : QObject(parent) {}

void LinkPreviewsModel::setClock(Clock* clock) {
    s_clock = clock;
}

void LinkPreviewsModel::setAccounts(AccountStore* accounts) {
    if (followAccountStore(this, m_accounts, accounts, &LinkPreviewsModel::restart)) {
        emit inputsChanged();
        restart();
    }
}

void LinkPreviewsModel::setMessageID(const QString& id) {
    if (assignInput(m_messageID, id)) {
        emit inputsChanged();
        restart();
    }
}

void LinkPreviewsModel::setText(const QString& text) {
    if (assignInput(m_text, text)) {
        emit inputsChanged();
        restart();
    }
}

void LinkPreviewsModel::setDeleted(bool deleted) {
    if (assignInput(m_deleted, deleted)) {
        emit inputsChanged();
        restart();
    }
}

void LinkPreviewsModel::setActive(bool active) {
    if (assignInput(m_active, active)) {
        emit inputsChanged();
        restart();
    }
}

void LinkPreviewsModel::componentComplete() {
    m_complete = true;
    restart();
}

Message LinkPreviewsModel::shownMessage() const {
    Message message;
    message.id = m_messageID;
    message.text = m_text;
    if (m_deleted) {
        message.deleted_at = QStringLiteral("deleted");
    }
    return message;
}

QString LinkPreviewsModel::loadKey(const Message& message) const {
    return linkPreviewsLoadKey(activeAccountID(m_accounts), message) + (m_deleted ? u'!' : u':');
}

void LinkPreviewsModel::restart() {
    if (!m_complete || m_task.key() == loadKey(shownMessage())) {
        return;
    }
    if (!m_previews.isEmpty()) {
        m_previews.clear();
        emit previewsChanged();
    }
    m_task.cancel();
    if (!m_active) {
        return;
    }
    // A row given another message takes its inputs one at a time: the previews are asked for
    // once they are all set, not for the mix of two messages in between.
    if (!m_startQueued) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &LinkPreviewsModel::start, Qt::QueuedConnection);
    }
}

void LinkPreviewsModel::start() {
    m_startQueued = false;
    if (!m_active) {
        return;
    }
    const Message message = shownMessage();
    const QString key = loadKey(message);
    PallixClient* client = m_accounts ? m_accounts->client() : nullptr;
    if (!client || !m_accounts->account()) {
        return;
    }
    QPointer<LinkPreviewsModel> self(this);
    LinkPreviewSink show = [self](QList<MessageLinkPreview> previews) {
        if (!self) {
            return;
        }
        QVariantList list;
        for (const MessageLinkPreview& preview : previews) {
            list.append(previewValue(preview));
        }
        self->m_previews = list;
        emit self->previewsChanged();
    };
    Clock* clock = s_clock ? s_clock : &Clock::system();
    m_task.run(key, [message, client, clock, show](CancelToken token) {
        return pollLinkPreviews(message, clientLinkPreviewFetch(client, message.id), clock, token, show);
    });
}

LinkPreviewThumbnail::LinkPreviewThumbnail(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void LinkPreviewThumbnail::setAccounts(AccountStore* accounts) {
    if (followAccountStore(this, m_accounts, accounts, &LinkPreviewThumbnail::restart)) {
        emit inputsChanged();
        restart();
    }
}

void LinkPreviewThumbnail::setMessageID(const QString& id) {
    if (assignInput(m_messageID, id)) {
        emit inputsChanged();
        restart();
    }
}

void LinkPreviewThumbnail::setThumbnailPath(const QString& path) {
    if (assignInput(m_path, path)) {
        emit inputsChanged();
        restart();
    }
}

void LinkPreviewThumbnail::componentComplete() {
    QQuickPaintedItem::componentComplete();
    m_complete = true;
    restart();
}

void LinkPreviewThumbnail::restart() {
    if (!m_complete) {
        return;
    }
    const QString key = activeAccountID(m_accounts).value_or(QString()) + u':' + m_path;
    if (m_task.key() == key) {
        return;
    }
    if (!m_image.isNull()) {
        m_image = QImage();
        emit imageChanged();
        update();
    }
    PallixClient* client = m_accounts ? m_accounts->client() : nullptr;
    if (!client || !m_accounts->account()) {
        m_task.cancel();
        return;
    }
    // The address is built on the client's own Space address, so the token never leaves it.
    const auto address = linkPreviewThumbnailURL(
        client->baseURL(), m_messageID, m_path.isEmpty() ? std::nullopt : std::make_optional(m_path));
    if (!address) {
        m_task.cancel();
        return;
    }
    QPointer<LinkPreviewThumbnail> self(this);
    QPointer<PallixClient> guarded(client);
    const QUrl& url = *address;
    m_task.run(key, [self, guarded, url](CancelToken token) -> QCoro::Task<void> {
        auto run = [](QPointer<LinkPreviewThumbnail> self, QPointer<PallixClient> client, QUrl url,
                      CancelToken token) -> QCoro::Task<void> {
            QImage image;
            try {
                if (!client) {
                    co_return;
                }
                const QByteArray bytes = co_await client->imageData(url, token);
                // Named: GCC 12 destroys temporaries of a co_await expression twice.
                QFuture<QImage> decoding = QtConcurrent::run([bytes] { return decodeImage(bytes, 1200); });
                image = co_await awaitFuture(decoding, token);
            } catch (...) {
                co_return; // the card stays without a thumbnail
            }
            if (self && !token.isCancelled()) {
                self->m_image = image;
                emit self->imageChanged();
                self->update();
            }
        };
        return run(self, guarded, url, token);
    });
}

void LinkPreviewThumbnail::paint(QPainter* painter) {
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF bounds(0, 0, width(), height());
    QSizeF size = m_image.size();
    size.scale(bounds.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(bounds.center());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(bounds);
    painter->drawImage(target, m_image);
}

AccountStore* LinkPreviewsModel::accounts() const {
    return m_accounts;
}

AccountStore* LinkPreviewThumbnail::accounts() const {
    return m_accounts;
}

} // namespace pallix
