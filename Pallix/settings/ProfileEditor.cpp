/*
 * Keeps the edits of a profile apart from the account store until a save. A change of user in the
 * store refills the fields, while a chosen file is read, shrunk and encoded on a worker thread and
 * then waits as pending bytes. Saving validates, sends the texts, then uploads or removes the
 * photo, and asks for the sheet to close only when all of that went through. Both long operations
 * are static coroutines holding guarded pointers, so they check after waiting whether the editor
 * still exists. Nearly every property shares one change signal.
 */
#include "settings/ProfileEditor.h"

#include "client/ApiError.h"
#include "common/Avatar.h"
#include "common/HeifImage.h"
#include "common/ImageDecode.h"
#include "common/PhotoUpload.h"
#include "support/Async.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace pallix {

namespace {

// The grapheme boundaries of text after the start, in UTF-16 offsets.
template <class Visit> void forEachBoundary(const QString& text, Visit visit) {
    // Visits each boundary in rising order until visit returns false. The last boundary is the end
    // of the text, so the number of visits equals the number of characters; an empty text gives
    // none.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // Without a break iterator every UTF-16 unit counts as a character: "ab" gives 1 and 2.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            if (!visit(i)) {
                return;
            }
        }
        return;
    }
    // Named because the iterator reads from this string without copying it, so it has to outlive
    // the loop.
    const icu::UnicodeString string(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    breaks->setText(string);
    breaks->first();
    // For "e", a combining accent and "x" this visits 2 and 3, never the offset between the letter
    // and its accent.
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) {
        if (!visit(qsizetype(at))) {
            return;
        }
    }
}

} // namespace

ProfileEditor::ProfileEditor(QObject* parent)
    : QObject(parent) {}

// The old store's connections go first, so its signals no longer reach this editor. followUser
// then fills the fields if the new store has a different user; the last signal covers values that
// depend on the account alone.
void ProfileEditor::setAccounts(AccountStore* accounts) {
    if (m_accounts == accounts) {
        return;
    }
    disconnect(m_userConnection);
    disconnect(m_accountConnection);
    m_accounts = accounts;
    if (m_accounts) {
        m_userConnection = connect(m_accounts, &AccountStore::userChanged, this, &ProfileEditor::followUser);
        m_accountConnection =
            connect(m_accounts, &AccountStore::accountChanged, this, &ProfileEditor::changed);
    }
    emit accountsChanged();
    followUser();
    emit changed();
}

// Compares ids rather than records, so a fresh record of the same user does not overwrite what is
// being typed. After a sign-out load returns at once, leaving the fields and the remembered id as
// they were.
void ProfileEditor::followUser() {
    const std::optional<QString> id =
        m_accounts && m_accounts->user() ? std::optional<QString>(m_accounts->user()->id) : std::nullopt;
    if (id != m_loadedUserID) {
        load();
    }
    emit changed(); // the photo card follows every new record
}

void ProfileEditor::load() {
    if (!m_accounts || !m_accounts->user()) {
        return;
    }
    const User& user = *m_accounts->user();
    m_loadedUserID = user.id;
    m_displayName = user.display_name;
    m_bio = user.bio.value_or(QString());
    m_linkedinURL = user.linkedin_url.value_or(QString());
    m_phone = user.phone.value_or(QString());
    // Photo choices and errors belonged to the user shown before, so they go together with the old
    // texts.
    m_pendingAvatarData.reset();
    m_removeAvatar = false;
    m_displayNameError.reset();
    m_linkedinError.reset();
    m_avatarError.reset();
    m_generalError.reset();
    emit changed();
}

void ProfileEditor::setDisplayName(const QString& text) {
    // The signal is shared by all properties but the account store, so an unchanged text must not
    // set off a round of re-reading.
    if (m_displayName != text) {
        m_displayName = text;
        emit changed();
    }
}

void ProfileEditor::setBio(const QString& text) {
    if (m_bio != text) {
        m_bio = text;
        emit changed();
    }
}

void ProfileEditor::setLinkedinURL(const QString& text) {
    if (m_linkedinURL != text) {
        m_linkedinURL = text;
        emit changed();
    }
}

void ProfileEditor::setPhone(const QString& text) {
    if (m_phone != text) {
        m_phone = text;
        emit changed();
    }
}

void ProfileEditor::setSaving(bool value) {
    if (m_saving != value) {
        m_saving = value;
        emit changed();
    }
}

void ProfileEditor::setPreparingAvatar(bool value) {
    if (m_preparingAvatar != value) {
        m_preparingAvatar = value;
        emit changed();
    }
}

// ---- What the photo card shows ----

QString ProfileEditor::previewName() const {
    // A name of blanks only counts as empty and falls through to the account's username.
    const QString name = m_displayName.trimmed();
    if (!name.isEmpty()) {
        return name;
    }
    if (m_accounts && m_accounts->account()) {
        return m_accounts->account()->username;
    }
    return QStringLiteral("Your profile");
}

QString ProfileEditor::handle() const {
    if (m_accounts && m_accounts->user()) {
        return u'@' + m_accounts->user()->username;
    }
    if (m_accounts && m_accounts->account()) {
        return u'@' + m_accounts->account()->username;
    }
    return QStringLiteral("@account");
}

QString ProfileEditor::bioPreview() const {
    // Trimming only decides whether there is a text; the bio itself is shown with its blanks.
    return m_bio.trimmed().isEmpty() ? QStringLiteral("Add a little about yourself below.") : m_bio;
}

bool ProfileEditor::hasPhoto() const {
    // A prepared photo outranks the removal flag, which outranks the saved picture. avatarMode
    // follows the same order, so the two have to change together.
    if (m_pendingAvatarData) {
        return true;
    }
    if (m_removeAvatar) {
        return false;
    }
    return m_accounts && m_accounts->user() && m_accounts->user()->avatar_url.has_value();
}

QString ProfileEditor::initials() const {
    if (m_accounts && m_accounts->user()) {
        return m_accounts->user()->initials();
    }
    // With no user record, the first whole character of the preview name stands in: "ada" gives
    // "A".
    const QString name = previewName();
    return limited(name, 1).toUpper();
}

QString ProfileEditor::avatarMode() const {
    if (m_pendingAvatarData) {
        return QStringLiteral("pending");
    }
    return m_removeAvatar ? QStringLiteral("initials") : QStringLiteral("avatar");
}

QVariant ProfileEditor::userValue() const {
    if (!m_accounts || !m_accounts->user()) {
        return {};
    }
    // The namespace is needed: inside the class the plain name finds this method and hides the
    // free function.
    return pallix::userValue(*m_accounts->user());
}

QString ProfileEditor::email() const {
    // showsEmail has checked the store, the user and the address, which makes the dereferences
    // valid.
    return showsEmail() ? *m_accounts->user()->email : QString();
}

bool ProfileEditor::showsEmail() const {
    return m_accounts && m_accounts->user() && m_accounts->user()->email &&
           !m_accounts->user()->email->isEmpty();
}

// ---- The photo ----

void ProfileEditor::chooseAvatar(const QUrl& file) {
    if (file == m_avatarItem) {
        return; // the same choice again is no new choice
    }
    // Remembered before anything is loaded, so a file that fails is not tried again when chosen
    // twice in a row. An empty choice is stored as well but leaves a prepared photo alone.
    m_avatarItem = file;
    emit changed();
    if (file.isEmpty()) {
        return;
    }
    // An address that is not a local file leaves the path empty, which the reader below turns into
    // an error.
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    // Captures only the path, since it runs on a worker thread and must not touch the editor.
    detach(prepareAvatar([path]() -> QByteArray {
               QFile input(path);
               if (path.isEmpty() || !input.open(QIODevice::ReadOnly)) {
                   throw std::runtime_error("the chosen file cannot be opened");
               }
               const QByteArray bytes = input.readAll();
               if (input.error() != QFileDevice::NoError) {
                   throw std::runtime_error("the chosen file cannot be read");
               }
               return bytes;
           }),
           "profile photo");
}

QCoro::Task<void> ProfileEditor::prepareAvatar(std::function<QByteArray()> read) {
    // The pointer and the reader are passed by value, so the coroutine's frame owns both however
    // long it waits.
    return runPrepare(QPointer<ProfileEditor>(this), std::move(read));
}

QCoro::Task<void> ProfileEditor::runPrepare(QPointer<ProfileEditor> self, std::function<QByteArray()> read) {
    if (!self) {
        co_return;
    }
    self->m_avatarError.reset();
    self->setPreparingAvatar(true);
    // Sent explicitly because the setter stays silent when the flag was already set, and the
    // cleared error must still show.
    emit self->changed();

    // Loading, decoding, drawing and encoding run off the GUI thread so the sheet stays live.
    struct Outcome {
        // Three results are told apart: not loaded when reading threw, loaded but empty for a file
        // of no bytes, and loaded without a JPEG when the bytes gave no usable picture.
        bool loaded = false;
        bool empty = true;
        std::optional<QByteArray> jpeg;
    };
    QFuture<Outcome> work = QtConcurrent::run([read]() -> Outcome {
        Outcome outcome;
        QByteArray bytes;
        try {
            bytes = read();
        } catch (...) {
            // Whatever the reader throws becomes an outcome with loaded still false, so the reason
            // is dropped and a fixed text is shown.
            return outcome;
        }
        outcome.loaded = true;
        outcome.empty = bytes.isEmpty();
        if (!outcome.empty) {
            outcome.jpeg = resizedAvatar(bytes);
        }
        return outcome;
    });
    // The work holds only the reader, so it can finish after the editor is gone; hence the check
    // before any member is used.
    const Outcome outcome = co_await awaitFuture(work);
    if (!self) {
        co_return;
    }
    if (!outcome.loaded) {
        self->m_avatarError = notPreparedText;
    } else if (outcome.empty || !outcome.jpeg) {
        self->m_avatarError = notImageText;
    } else if (outcome.jpeg->size() > self->m_avatarByteLimit) {
        self->m_avatarError = tooLargeText;
    } else {
        // Only a success replaces the pending photo and takes back an earlier Remove. After an
        // error, a photo prepared before stays in place.
        self->m_pendingAvatarData = *outcome.jpeg;
        self->m_removeAvatar = false;
    }
    // Written directly, so that one signal announces the result and the end of the preparation
    // together.
    self->m_preparingAvatar = false;
    emit self->changed();
}

void ProfileEditor::removePhoto() {
    m_pendingAvatarData.reset();
    // Clearing the choice lets the same file be picked again, which chooseAvatar would otherwise
    // ignore as a repeat.
    m_avatarItem = QUrl();
    m_removeAvatar = true;
    m_avatarError.reset();
    emit changed();
}

namespace {

// The size a picture of that size is drawn at: its longer side at most the given one.
QSize avatarTarget(QSize source, int side) {
    // A picture that already fits is never enlarged.
    const int longer = std::max(source.width(), source.height());
    if (longer <= side) {
        return source;
    }
    const double scale = double(side) / double(longer);
    // For a side of 1600, 4000 × 3000 has scale 0.4 and becomes 1600 × 1200. A strip of 10000 × 2
    // would round to a height of 0, so each side is kept at 1 or more.
    return QSize(int(std::lround(source.width() * scale)), int(std::lround(source.height() * scale)))
        .expandedTo(QSize(1, 1));
}

// The picture drawn afresh at the target size on white (JPEG keeps no transparency), as a JPEG.
std::optional<QByteArray> avatarJpeg(const QImage& image, QSize target, int quality) {
    QImage canvas(target, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is encoded. Drawing into the target
        // rectangle also does the scaling for a picture that arrives at full size.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), target), image);
    }
    QByteArray jpeg;
    QBuffer output(&jpeg);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(canvas) || jpeg.isEmpty()) {
        return std::nullopt;
    }
    return jpeg;
}

} // namespace

// HEIF data takes a decoder of its own; everything else goes through Qt's reader. Both paths end
// in avatarJpeg, so the original bytes are never uploaded as they are.
std::optional<QByteArray> ProfileEditor::resizedAvatar(const QByteArray& data) {
    if (data.isEmpty()) {
        return std::nullopt;
    }
    // At 4 bytes a pixel, 256 MiB hold 67,108,864 pixels.
    constexpr int allocationLimitMiB = 256; // a photo of about 64 megapixels
    if (heifType(data)) {
        const QImage image = decodeHeif(data, 0, qint64(allocationLimitMiB) * 1024 * 1024);
        if (image.isNull()) {
            return std::nullopt;
        }
        // This path decodes at full size, so the reduction happens only in the drawing.
        return avatarJpeg(image, avatarTarget(image.size(), avatarSide), avatarQuality);
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name to go by, so the content alone decides the format.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMiB);
    // Being readable is not enough: a format for which PhotoUpload gives no MIME type is refused
    // too.
    if (!reader.canRead() || PhotoUpload::typeOfFormat(reader.format()).mimeType.isEmpty()) {
        return std::nullopt;
    }
    // Sizes in pixels, upright: the reader reports them before it applies the orientation.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize source = reader.size();
    // Checked from the header's size before the pixels are decoded; an unknown size is refused.
    if (!source.isValid() || !withinPixelBudget(data, source)) {
        return std::nullopt;
    }
    // The quarter-turn bit is set for 90 and 270 degrees alike. A picture stored as 4000 × 3000 is
    // 3000 × 4000 upright, which makes the target 1200 × 1600.
    if (turned) {
        source.transpose();
    }
    const QSize target = avatarTarget(source, avatarSide);
    if (target != source) {
        // Decoding straight to the smaller size spares the memory of the full picture.
        QSize decoded = target;
        // The reader scales before it turns, so it needs the stored orientation: 1600 × 1200 for
        // that upright target of 1200 × 1600.
        if (turned) {
            decoded.transpose();
        }
        reader.setScaledSize(decoded);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return std::nullopt;
    }
    return avatarJpeg(image, target, avatarQuality);
}

// ---- Saving ----

bool ProfileEditor::validate() {
    // Sets errors but clears none; runSave resets them beforehand, so old messages do not linger.
    const QString name = m_displayName.trimmed();
    const QString link = m_linkedinURL.trimmed();
    if (name.isEmpty()) {
        m_displayNameError = emptyNameText;
        emit changed();
        return false;
    }
    // An empty link passes, as the field is optional.
    if (!link.isEmpty() && !isCompleteWebURL(link)) {
        m_linkedinError = badLinkText;
        emit changed();
        return false;
    }
    return true;
}

void ProfileEditor::save() {
    detach(saveProfile(), "profile save");
}

QCoro::Task<void> ProfileEditor::saveProfile() {
    return runSave(QPointer<ProfileEditor>(this), m_accounts);
}

QCoro::Task<void> ProfileEditor::runSave(QPointer<ProfileEditor> self, QPointer<AccountStore> accounts) {
    if (!self) {
        co_return;
    }
    self->m_displayNameError.reset();
    self->m_linkedinError.reset();
    self->m_avatarError.reset();
    self->m_generalError.reset();
    emit self->changed();
    if (!self->validate()) {
        co_return;
    }
    self->setSaving(true);
    // All values the requests need are copied before the first wait, because the fields can still
    // be edited or refilled for another user meanwhile.
    const QString name = self->m_displayName.trimmed();
    const QString link = self->m_linkedinURL.trimmed();
    // Built before any co_await: temporaries inside an awaited call are not safe with this compiler.
    std::optional<QString> linkedin;
    if (!link.isEmpty()) {
        linkedin = link;
    }
    const std::optional<QString> bio = trimmedOrNil(self->m_bio);
    const std::optional<QString> phone = trimmedOrNil(self->m_phone);
    const std::optional<QByteArray> photo = self->m_pendingAvatarData;
    const bool remove = self->m_removeAvatar;
    // Reads the store anew at each call. The captured reference is to the coroutine's own
    // parameter, which lives as long as the frame.
    const auto activeID = [&accounts]() -> std::optional<QString> {
        return accounts && accounts->account() ? std::optional<QString>(accounts->account()->id)
                                               : std::nullopt;
    };
    const std::optional<QString> startedFor = activeID();
    bool switched = false;
    std::optional<QString> failure;
    try {
        if (!accounts) {
            throw std::runtime_error("no account store");
        }
        // The texts go first. If the photo step then fails, they are already saved, while the
        // sheet stays open with the photo still pending.
        co_await accounts->updateProfile(name, bio, linkedin, phone);
        // The store may have been destroyed during the wait; throwing leads to the general save
        // error.
        if (!accounts) {
            throw std::runtime_error("no account store");
        }
        // Another account became active meanwhile: its profile must not get this photo.
        switched = activeID() != startedFor;
        if (switched) {
            // nothing more for the account that asked
        } else if (photo) {
            co_await accounts->uploadAvatar(*photo);
        } else if (remove && accounts->user() && accounts->user()->avatar_url) {
            // Reached only when the user has a saved picture, so removing nothing costs no
            // request.
            co_await accounts->removeAvatar();
        }
    } catch (const PallixAPIError& error) {
        // An API error brings its own message; any other exception gets the fixed text.
        failure = error.message;
    } catch (...) {
        failure = saveFailedText;
    }
    if (!self) {
        co_return;
    }
    if (switched) {
        self->setSaving(false); // the sheet now shows the other account's values
        co_return;
    }
    if (failure) {
        self->m_generalError = failure;
        self->setSaving(false);
        emit self->changed();
        co_return;
    }
    emit self->dismissRequested();
    // A receiver of the signal may delete the editor at once, so the pointer is checked again.
    // Until then the editor still counts as saving, which keeps canSave false.
    if (self) {
        self->setSaving(false);
    }
}

// ---- Rules ----

bool ProfileEditor::isCompleteWebURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return false;
    }
    return !url.host().isEmpty();
}

std::optional<QString> ProfileEditor::trimmedOrNil(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

qsizetype ProfileEditor::characterCount(const QString& text) {
    // A flag emoji takes four UTF-16 units but counts as one character, the same measure limited
    // cuts by.
    qsizetype count = 0;
    forEachBoundary(text, [&count](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString ProfileEditor::limited(const QString& text, int limit) {
    if (limit <= 0) {
        return QString();
    }
    if (text.size() <= limit) {
        return text; // never more characters than UTF-16 units
    }
    // Stays at the full length when the text has more units than the limit but not more
    // characters.
    qsizetype end = text.size();
    int seen = 0;
    forEachBoundary(text, [&](qsizetype at) {
        // With limit 2, "a", a flag emoji and "b" have boundaries 1, 5 and 6: the second visit
        // sets the end to 5, keeping the emoji whole.
        if (++seen == limit) {
            end = at;
            return false;
        }
        return true;
    });
    return text.left(end);
}

} // namespace pallix
