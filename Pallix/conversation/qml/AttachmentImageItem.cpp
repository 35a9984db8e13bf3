/*
 * Turns the item's inputs into one keyed load and paints the result. The setters that affect
 * loading lead to restart, which compares loadKey with the running task's key, resets the visible
 * state and starts load. That coroutine fetches the bytes, decodes them on a pool thread and
 * returns to store either m_image or m_error. Nothing loads before componentComplete, and painting
 * as well as the reported state go through shownImage, which falls back to the placeholder.
 */
#include "AttachmentImageItem.h"
#include "store/ViewInputs.h"

#include "accounts/AccountStore.h"
#include "client/PallixClient.h"
#include "conversation/ImageDecode.h"
#include "conversation/MessageActions.h"

#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

namespace pallix {

AttachmentImageItem::AttachmentImageItem(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

AttachmentImageItem::~AttachmentImageItem() = default;

void AttachmentImageItem::setAccounts(AccountStore* accounts) {
    if (followAccountStore(this, m_accounts, accounts, &AttachmentImageItem::restart)) {
        emit inputsChanged();
        restart();
    }
}

void AttachmentImageItem::setAttachmentID(const QString& value) {
    if (assignInput(m_attachmentID, value)) {
        emit inputsChanged();
        restart();
    }
}

void AttachmentImageItem::setStatus(const QString& value) {
    if (assignInput(m_status, value)) {
        emit inputsChanged();
        restart();
    }
}

void AttachmentImageItem::setPreviewReady(bool value) {
    if (assignInput(m_previewReady, value)) {
        emit inputsChanged();
        restart();
    }
}

void AttachmentImageItem::setFullSize(bool value) {
    if (assignInput(m_fullSize, value)) {
        emit inputsChanged();
        restart();
    }
}

// Fill and radius only matter to paint, so a change repaints and leaves the load alone.
void AttachmentImageItem::setFill(bool fill) {
    if (assignInput(m_fill, fill)) {
        emit inputsChanged();
        update();
    }
}

void AttachmentImageItem::setRadius(qreal radius) {
    if (assignInput(m_radius, radius)) {
        emit inputsChanged();
        update();
    }
}

void AttachmentImageItem::setPlaceholder(const QImage& image) {
    m_placeholder = image;
    emit inputsChanged();
    // The placeholder can be the shown image, so loadState and imageSize may change with it
    // although no load ran.
    emit stateChanged();
    update();
}

QString AttachmentImageItem::loadKey() const {
    Attachment attachment;
    attachment.id = m_attachmentID;
    attachment.status = m_status;
    attachment.preview_ready = m_previewReady;
    std::optional<QString> accountID;
    if (m_accounts && m_accounts->account()) {
        accountID = m_accounts->account()->id;
    }
    // The suffix keeps full-size and inline loads of the same attachment apart, so switching
    // fullSize starts a new load.
    return imageLoadKey(accountID, attachment, m_attempt) +
           (m_fullSize ? QStringLiteral(":full") : QString());
}

// At full size a placeholder counts as an image, so a failure behind it still reports "image" and
// shows only in errorText. Inline, only a loaded image is passed on as present, and the
// attachment's status takes part in the choice.
QString AttachmentImageItem::loadState() const {
    if (m_fullSize) {
        if (!shownImage().isNull()) {
            return QStringLiteral("image");
        }
        return m_error.isEmpty() ? QStringLiteral("loading") : QStringLiteral("error");
    }
    Attachment attachment;
    attachment.status = m_status;
    switch (inlineImageState(!m_image.isNull(), attachment, !m_error.isEmpty())) {
    case InlineImageState::Image:
        return QStringLiteral("image");
    case InlineImageState::Unavailable:
        return QStringLiteral("unavailable");
    case InlineImageState::Error:
        return QStringLiteral("error");
    case InlineImageState::Loading:
        break;
    }
    return QStringLiteral("loading");
}

void AttachmentImageItem::retry() {
    // The count is part of the load key; without a new value restart would find the same key and
    // return.
    ++m_attempt;
    restart();
}

void AttachmentImageItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // Setters called while QML creates the item return early from restart, so the initial values
    // lead to one load instead of one for each property.
    m_complete = true;
    restart();
}

void AttachmentImageItem::restart() {
    if (!m_complete) {
        return;
    }
    const QString key = loadKey();
    if (m_task.key() == key) {
        return;
    }
    // The inline view starts every load from nothing; the preview keeps what it shows.
    if (!m_fullSize) {
        m_image = QImage();
    }
    // The state is reset before the task runs, because load can end without suspending and clear
    // m_loading itself; setting it afterwards would leave the item loading.
    m_error.clear();
    m_loading = true;
    emit stateChanged();
    update();
    m_task.run(key, [this](CancelToken token) { return load(token); });
}

QCoro::Task<void> AttachmentImageItem::load(CancelToken token) {
    QPointer<AttachmentImageItem> self(this);
    // The inputs are copied before the first suspension, since the members may change, or the item
    // may be destroyed, while the request runs.
    const QString attachmentID = m_attachmentID;
    const bool fullSize = m_fullSize;
    const bool preview = !fullSize && m_previewReady;
    if (!fullSize && m_status != QLatin1String("ready")) {
        m_loading = false;
        emit stateChanged();
        co_return; // nothing to ask for until the Space has the file ready
    }
    PallixClient* client = m_accounts ? m_accounts->client() : nullptr;
    if (!client || !m_accounts->account()) {
        m_loading = false;
        emit stateChanged();
        co_return;
    }
    std::exception_ptr failure;
    QImage decoded;
    try {
        const QByteArray bytes = co_await client->attachmentImageData(attachmentID, preview, token);
        token.throwIfCancelled();
        const int pixels = fullSize ? fullPixels : inlinePixels;
        // Named: GCC 12 destroys temporaries of a co_await expression twice.
        QFuture<QImage> decoding = QtConcurrent::run([bytes, pixels] { return decodeImage(bytes, pixels); });
        decoded = co_await awaitFuture(decoding, token);
        if (decoded.isNull()) {
            throwImageDecodeError();
        }
    } catch (...) {
        // The exception is kept for later so that success and failure both pass the check below
        // before any member is touched.
        failure = std::current_exception();
    }
    // self comes first because the item may be gone. A cancelled load changes nothing, which
    // leaves m_loading and the image to the load that replaced it.
    if (!self || token.isCancelled()) {
        co_return;
    }
    if (failure) {
        // A cancellation that is not ours (the client's credentials changed under the request)
        // would otherwise leave the view loading forever with no retry.
        m_error = imageLoadFailureText(failure).value_or(QStringLiteral("The image could not be loaded."));
    } else {
        m_image = decoded;
    }
    m_loading = false;
    emit stateChanged();
    update();
}

void AttachmentImageItem::paint(QPainter* painter) {
    const QImage& image = shownImage();
    if (image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF bounds(0, 0, width(), height());
    QSizeF size = image.size();
    // A 1000x500 image in a 200x200 item becomes 200x100 when fitted and 400x200 when filling.
    // Centred, the filled one runs from x -100 to 300 and the clip cuts both sides; the fitted
    // inline one starts at x 0 with its top at 50.
    size.scale(bounds.size(), m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Fitted images sit at the leading edge when inline, centred in the preview.
    QRectF target(QPointF(0, 0), size);
    if (m_fill || m_fullSize) {
        target.moveCenter(bounds.center());
    } else {
        target.moveTop((bounds.height() - size.height()) / 2);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_radius > 0) {
        QPainterPath clip;
        // Rounding follows the visible part of the picture: a fitted image gets its corners at its
        // own edges, a filling one at the item's edges.
        clip.addRoundedRect(target.intersected(bounds), m_radius, m_radius);
        painter->setClipPath(clip);
    } else {
        painter->setClipRect(bounds);
    }
    painter->drawImage(target, image);
}

AccountStore* AttachmentImageItem::accounts() const {
    return m_accounts;
}

} // namespace pallix
