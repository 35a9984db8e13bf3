#pragma once

#include "accounts/AccountStore.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

// The profile sheet's state: the four edited texts, the chosen photo and its preparation, the
// checks and the save through the account store. Fields are filled from the signed-in user when the
// editor gets its account store and again whenever another user signs in; a new record of the same
// user (the reply to a save) leaves the edits alone.
class ProfileEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed FINAL)
    Q_PROPERTY(QString bio READ bio WRITE setBio NOTIFY changed FINAL)
    Q_PROPERTY(QString linkedinURL READ linkedinURL WRITE setLinkedinURL NOTIFY changed FINAL)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY changed FINAL)
    // Counters: user-perceived characters (grapheme clusters) of each text.
    Q_PROPERTY(int displayNameCount READ displayNameCount NOTIFY changed FINAL)
    Q_PROPERTY(int bioCount READ bioCount NOTIFY changed FINAL)
    Q_PROPERTY(int linkedinCount READ linkedinCount NOTIFY changed FINAL)
    Q_PROPERTY(int phoneCount READ phoneCount NOTIFY changed FINAL)
    // The file chosen last in the photo picker (empty after Remove).
    Q_PROPERTY(QUrl avatarItem READ avatarItem NOTIFY changed FINAL)
    // The prepared JPEG of a newly chosen photo, uploaded at save.
    Q_PROPERTY(QByteArray pendingAvatarData READ pendingAvatarBytes NOTIFY changed FINAL)
    Q_PROPERTY(bool hasPendingAvatar READ hasPendingAvatar NOTIFY changed FINAL)
    Q_PROPERTY(bool removeAvatar READ removeAvatar NOTIFY changed FINAL)
    Q_PROPERTY(bool preparingAvatar READ preparingAvatar NOTIFY changed FINAL)
    Q_PROPERTY(bool saving READ saving NOTIFY changed FINAL)
    Q_PROPERTY(QString displayNameError READ displayNameErrorText NOTIFY changed FINAL)
    Q_PROPERTY(QString linkedinError READ linkedinErrorText NOTIFY changed FINAL)
    Q_PROPERTY(QString avatarError READ avatarErrorText NOTIFY changed FINAL)
    Q_PROPERTY(QString generalError READ generalErrorText NOTIFY changed FINAL)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    // What the photo card shows.
    Q_PROPERTY(QString previewName READ previewName NOTIFY changed FINAL)
    Q_PROPERTY(QString handle READ handle NOTIFY changed FINAL)
    Q_PROPERTY(QString bioPreview READ bioPreview NOTIFY changed FINAL)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed FINAL)
    Q_PROPERTY(QString initials READ initials NOTIFY changed FINAL)
    // "pending" (the prepared photo), "initials" (after Remove) or "avatar" (the saved picture).
    Q_PROPERTY(QString avatarMode READ avatarMode NOTIFY changed FINAL)
    // The signed-in user as the avatar view reads it; null when nobody is loaded.
    Q_PROPERTY(QVariant user READ userValue NOTIFY changed FINAL)
    Q_PROPERTY(QString email READ email NOTIFY changed FINAL)
    Q_PROPERTY(bool showsEmail READ showsEmail NOTIFY changed FINAL)

public:
    static constexpr int displayNameLimit = 120;
    static constexpr int bioLimit = 1000;
    static constexpr int linkedinLimit = 500;
    static constexpr int phoneLimit = 50;
    static constexpr qsizetype maxAvatarBytes = 5 * 1024 * 1024;
    static constexpr int avatarSide = 1600;
    static constexpr int avatarQuality = 84;

    static inline const QString emptyNameText = QStringLiteral("Enter a display name.");
    static inline const QString badLinkText = QStringLiteral("Enter a complete http:// or https:// URL.");
    static inline const QString notPreparedText = QStringLiteral("This image could not be prepared.");
    static inline const QString notImageText = QStringLiteral("Choose a JPEG, PNG, GIF, WebP or AVIF image.");
    static inline const QString tooLargeText = QStringLiteral("The profile image must be 5 MB or smaller.");
    static inline const QString saveFailedText = QStringLiteral("Your profile could not be saved.");

    explicit ProfileEditor(QObject* parent = nullptr);

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);

    QString displayName() const { return m_displayName; }
    QString bio() const { return m_bio; }
    QString linkedinURL() const { return m_linkedinURL; }
    QString phone() const { return m_phone; }
    // Straight writes, never cut (loading uses them); the form goes through the edit functions.
    void setDisplayName(const QString& text);
    void setBio(const QString& text);
    void setLinkedinURL(const QString& text);
    void setPhone(const QString& text);
    // Typed text: kept to its first `limit` characters, wherever the change happened.
    Q_INVOKABLE void editDisplayName(const QString& text) { setDisplayName(limited(text, displayNameLimit)); }
    Q_INVOKABLE void editBio(const QString& text) { setBio(limited(text, bioLimit)); }
    Q_INVOKABLE void editLinkedinURL(const QString& text) { setLinkedinURL(limited(text, linkedinLimit)); }
    Q_INVOKABLE void editPhone(const QString& text) { setPhone(limited(text, phoneLimit)); }

    int displayNameCount() const { return int(characterCount(m_displayName)); }
    int bioCount() const { return int(characterCount(m_bio)); }
    int linkedinCount() const { return int(characterCount(m_linkedinURL)); }
    int phoneCount() const { return int(characterCount(m_phone)); }

    QUrl avatarItem() const { return m_avatarItem; }
    const std::optional<QByteArray>& pendingAvatarData() const { return m_pendingAvatarData; }
    QByteArray pendingAvatarBytes() const { return m_pendingAvatarData.value_or(QByteArray()); }
    bool hasPendingAvatar() const { return m_pendingAvatarData.has_value(); }
    bool removeAvatar() const { return m_removeAvatar; }
    bool preparingAvatar() const { return m_preparingAvatar; }
    bool saving() const { return m_saving; }
    bool busy() const { return m_saving || m_preparingAvatar; }
    const std::optional<QString>& displayNameError() const { return m_displayNameError; }
    const std::optional<QString>& linkedinError() const { return m_linkedinError; }
    const std::optional<QString>& avatarError() const { return m_avatarError; }
    const std::optional<QString>& generalError() const { return m_generalError; }
    QString displayNameErrorText() const { return m_displayNameError.value_or(QString()); }
    QString linkedinErrorText() const { return m_linkedinError.value_or(QString()); }
    QString avatarErrorText() const { return m_avatarError.value_or(QString()); }
    QString generalErrorText() const { return m_generalError.value_or(QString()); }
    const std::optional<QString>& loadedUserID() const { return m_loadedUserID; }
    bool canSave() const { return !busy() && !m_displayName.trimmed().isEmpty(); }

    QString previewName() const;
    QString handle() const;
    QString bioPreview() const;
    bool hasPhoto() const;
    QString initials() const;
    QString avatarMode() const;
    QVariant userValue() const;
    QString email() const;
    bool showsEmail() const;

    // Copies the signed-in user's values into the fields (nothing when nobody is signed in).
    void load();
    // A file chosen in the photo picker; a new choice is loaded and prepared.
    Q_INVOKABLE void chooseAvatar(const QUrl& file);
    // Prepares a chosen photo whose bytes `read` gives (it throws when they cannot be loaded; it
    // runs off the GUI thread).
    QCoro::Task<void> prepareAvatar(std::function<QByteArray()> read);
    // The Remove button: the saved photo goes at the next save.
    Q_INVOKABLE void removePhoto();
    // Checks and saves; closes the sheet (dismissRequested) when everything was saved.
    Q_INVOKABLE void save();
    QCoro::Task<void> saveProfile();
    // The checks of a save, in order; the first failing one is reported. True when all pass.
    bool validate();

    // The largest prepared photo the Space takes. A photo of at most avatarSide pixels at this JPEG
    // quality stays far below it; the check guards against a change of either.
    void setAvatarByteLimit(qsizetype bytes) { m_avatarByteLimit = bytes; }

    // Rules of the form, free of state.
    static bool isCompleteWebURL(const QString& text);
    static std::optional<QString> trimmedOrNil(const QString& text);
    static qsizetype characterCount(const QString& text);
    static QString limited(const QString& text, int limit);
    // The JPEG uploaded as a profile photo: at most avatarSide pixels on its longer side, upright,
    // always freshly drawn and encoded; none when the bytes hold no photo or encoding fails.
    static std::optional<QByteArray> resizedAvatar(const QByteArray& data);

signals:
    void accountsChanged();
    void changed();
    void dismissRequested();

private:
    static QCoro::Task<void> runPrepare(QPointer<ProfileEditor> self, std::function<QByteArray()> read);
    static QCoro::Task<void> runSave(QPointer<ProfileEditor> self, QPointer<AccountStore> accounts);
    void followUser();
    void setSaving(bool value);
    void setPreparingAvatar(bool value);

    QPointer<AccountStore> m_accounts;
    QMetaObject::Connection m_userConnection;
    QMetaObject::Connection m_accountConnection;
    QString m_displayName;
    QString m_bio;
    QString m_linkedinURL;
    QString m_phone;
    QUrl m_avatarItem;
    std::optional<QByteArray> m_pendingAvatarData;
    bool m_removeAvatar = false;
    bool m_preparingAvatar = false;
    bool m_saving = false;
    std::optional<QString> m_displayNameError;
    std::optional<QString> m_linkedinError;
    std::optional<QString> m_avatarError;
    std::optional<QString> m_generalError;
    std::optional<QString> m_loadedUserID;
    qsizetype m_avatarByteLimit = maxAvatarBytes;
};

} // namespace pallix
