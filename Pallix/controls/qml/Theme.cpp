/*
 * Holds the chosen appearance, combines it with the desktop's dark preference, and tells QML when
 * the effective palette changes. The desktop's darkChanged signal and the three methods that
 * replace m_appearance share one pattern: take the old dark value, make the change, then call
 * update(), which emits darkChanged only for a real flip. QML receives the single process-wide
 * object through create(), so C++ and QML act on the same state.
 */
#include "Theme.h"

#include "common/Symbols.h"

#include <QQmlEngine>

namespace pallix {

Theme::Theme(SystemColorScheme* systemScheme, QObject* parent)
    : QObject(parent)
    , m_light(new PaletteColors(false, this))
    , m_dark(new PaletteColors(true, this)) {
    // An owned scheme lives in m_ownScheme and dies with the theme, while a passed one stays the
    // caller's. m_scheme points at whichever is used.
    if (!systemScheme) {
        m_ownScheme = std::make_unique<SystemColorScheme>();
        systemScheme = m_ownScheme.get();
    }
    m_scheme = systemScheme;
    QSettings settings;
    m_appearance = readAppearance(settings);
    connect(systemScheme, &SystemColorScheme::darkChanged, this, [this]() {
        // The signal arrives after the flip, so the negated value is the desktop's previous
        // preference. If the desktop has just turned dark, wasDark is resolved with false and
        // dark() with true; a setting that overrides the desktop gives the same answer twice, and
        // darkChanged stays quiet.
        const bool wasDark = resolvesDark(m_appearance, !m_scheme->dark());
        emit systemDarkChanged();
        update(wasDark);
    });
}

Theme::~Theme() = default;

Theme* Theme::instance() {
    // Built on first use and never deleted, so pointers to it hold until the process ends.
    // Construction reads QSettings, so the application's organization and name must be set before
    // the first call.
    static Theme* theme = new Theme(nullptr);
    return theme;
}

Theme* Theme::create(QQmlEngine* qml, QJSEngine* js) {
    Q_UNUSED(qml);
    Q_UNUSED(js);
    Theme* theme = instance();
    // Without this the engine could delete an object that C++ callers still share.
    QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
    return theme;
}

void Theme::setAppearance(const QString& raw) {
    if (const auto setting = appearanceFromRaw(raw)) {
        setAppearanceSetting(*setting);
    }
}

void Theme::setAppearanceSetting(AppearanceSetting setting) {
    QSettings settings;
    // Stored before the equality test, because m_appearance may come from useAppearanceForThisRun.
    // With light stored and dark applied for this run, choosing dark changes nothing on screen but
    // must still replace the stored light.
    writeAppearance(settings, setting);
    if (setting == m_appearance) {
        return;
    }
    // dark() is computed from m_appearance, so the old value has to be taken before the
    // assignment.
    const bool wasDark = dark();
    m_appearance = setting;
    emit appearanceChanged();
    update(wasDark);
}

void Theme::useAppearanceForThisRun(const QString& raw) {
    const auto setting = appearanceFromRaw(raw);
    if (!setting || *setting == m_appearance) {
        return;
    }
    const bool wasDark = dark();
    m_appearance = *setting;
    emit appearanceChanged();
    update(wasDark);
}

void Theme::reloadAppearance() {
    QSettings settings;
    const AppearanceSetting stored = readAppearance(settings);
    // A differing stored value also replaces an appearance set for this run only.
    if (stored != m_appearance) {
        const bool wasDark = dark();
        m_appearance = stored;
        emit appearanceChanged();
        update(wasDark);
    }
}

bool Theme::systemDark() const {
    // m_scheme is a QPointer: once a caller's scheme is destroyed it reads as null, and the
    // desktop counts as light.
    return m_scheme && m_scheme->dark();
}

QString Theme::symbolFont() const {
    return QLatin1String(symbolFontFamily);
}

QStringList Theme::appearances() const {
    return {toRaw(AppearanceSetting::system), toRaw(AppearanceSetting::light),
            toRaw(AppearanceSetting::dark)};
}

QString Theme::symbol(const QString& name) const {
    return symbolText(name);
}

double Theme::avatarHue(const QString& seed) const {
    return pallix::avatarHue(seed);
}

QString Theme::appearanceTitle(const QString& raw) const {
    // Unknown text gets the title of the system setting.
    return pallix::appearanceTitle(appearanceFromRaw(raw).value_or(AppearanceSetting::system));
}

void Theme::update(bool wasDark) {
    if (dark() != wasDark) {
        emit darkChanged();
    }
}

} // namespace pallix
