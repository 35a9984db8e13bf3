#pragma once

#include "PaletteColors.h"
#include "common/Appearance.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace pallix {

// The look of the app: the appearance setting ("pallix.appearance", applied at once), the
// desktop's light or dark preference, the palette in effect, the fonts and the symbol names.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged FINAL)
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged FINAL)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged FINAL)
    Q_PROPERTY(pallix::PaletteColors* palette READ palette NOTIFY darkChanged FINAL)
    Q_PROPERTY(pallix::PaletteColors* lightPalette READ lightPalette CONSTANT FINAL)
    Q_PROPERTY(pallix::PaletteColors* darkPalette READ darkPalette CONSTANT FINAL)
    Q_PROPERTY(QString displayFont READ displayFont CONSTANT FINAL)
    Q_PROPERTY(QString symbolFont READ symbolFont CONSTANT FINAL)
    // Emoji drawn on their own (reaction chips, pickers) take the colour font by name.
    Q_PROPERTY(QString emojiFont READ emojiFont CONSTANT FINAL)
    Q_PROPERTY(QStringList appearances READ appearances CONSTANT FINAL)
    // Text styles, in pixels: the sizes the desktop's own type ramp uses.
    Q_PROPERTY(int title2Size MEMBER m_title2Size CONSTANT FINAL)
    Q_PROPERTY(int title3Size MEMBER m_title3Size CONSTANT FINAL)
    Q_PROPERTY(int headlineSize MEMBER m_headlineSize CONSTANT FINAL)
    Q_PROPERTY(int bodySize MEMBER m_bodySize CONSTANT FINAL)
    Q_PROPERTY(int subheadlineSize MEMBER m_subheadlineSize CONSTANT FINAL)
    Q_PROPERTY(int footnoteSize MEMBER m_footnoteSize CONSTANT FINAL)

public:
    // systemScheme null: the session bus's settings portal.
    // No default constructor: QML must take the one app-wide theme from create(), not make its own.
    explicit Theme(SystemColorScheme* systemScheme, QObject* parent = nullptr);
    ~Theme() override;

    // The process's theme; the QML engine gets this one.
    static Theme* instance();
    static Theme* create(QQmlEngine* qml, QJSEngine* js);

    QString appearance() const { return toRaw(m_appearance); }
    AppearanceSetting appearanceSetting() const { return m_appearance; }
    // Unknown texts are ignored; the choice is stored and applied at once.
    void setAppearance(const QString& raw);
    void setAppearanceSetting(AppearanceSetting setting);
    // Applies an appearance for this run only (a screenshot's), leaving the stored choice alone.
    // Unknown texts are ignored.
    void useAppearanceForThisRun(const QString& raw);
    // Reads "pallix.appearance" again (another part of the app may have written it).
    void reloadAppearance();

    bool systemDark() const;
    bool dark() const { return resolvesDark(m_appearance, systemDark()); }
    PaletteColors* palette() const { return dark() ? m_dark : m_light; }
    PaletteColors* lightPalette() const { return m_light; }
    PaletteColors* darkPalette() const { return m_dark; }
    QString displayFont() const { return QStringLiteral("Space Grotesk"); }
    QString symbolFont() const;
    QString emojiFont() const { return QStringLiteral("Noto Color Emoji"); }
    QStringList appearances() const;

    Q_INVOKABLE pallix::PaletteColors* paletteFor(bool isDark) const { return isDark ? m_dark : m_light; }
    // The text that draws a symbol name in the symbol font.
    Q_INVOKABLE QString symbol(const QString& name) const;
    Q_INVOKABLE double avatarHue(const QString& seed) const;
    Q_INVOKABLE QString appearanceTitle(const QString& raw) const;

signals:
    void appearanceChanged();
    void systemDarkChanged();
    void darkChanged();

private:
    void update(bool wasDark);

    std::unique_ptr<SystemColorScheme> m_ownScheme;
    QPointer<SystemColorScheme> m_scheme;
    AppearanceSetting m_appearance = AppearanceSetting::system;
    int m_title2Size = 19;
    int m_title3Size = 16;
    int m_headlineSize = 14;
    int m_bodySize = 14;
    int m_subheadlineSize = 12;
    int m_footnoteSize = 11;
    PaletteColors* m_light;
    PaletteColors* m_dark;
};

} // namespace pallix
