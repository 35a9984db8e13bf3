#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

class QSettings;

namespace pallix {

// The appearance chosen on this computer; "pallix.appearance" holds the raw value.
enum class AppearanceSetting { system, light, dark };

inline constexpr const char* appearanceKey = "pallix.appearance";

QString toRaw(AppearanceSetting setting);
// Exact, case-sensitive: "Dark" is not a case.
std::optional<AppearanceSetting> appearanceFromRaw(const QString& raw);
// A missing or unknown stored value reads as system.
AppearanceSetting readAppearance(const QSettings& settings);
void writeAppearance(QSettings& settings, AppearanceSetting setting);
// "System", "Light", "Dark".
QString appearanceTitle(AppearanceSetting setting);

// Whether the dark values apply: the setting, or the desktop's scheme for system.
bool resolvesDark(AppearanceSetting setting, bool systemDark);

// A stable hue in [0, 1) for a name: h = h * 31 + scalar over the Unicode scalars, wrapping at 32
// bits, then the magnitude of h read as signed, modulo 360, over 360.
double avatarHue(const QString& text);

// The desktop's light or dark preference, read from the settings portal ("org.freedesktop.appearance"
// "color-scheme": 1 prefers dark) and followed while it changes. Light when there is no portal.
class SystemColorScheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged FINAL)
public:
    explicit SystemColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    bool dark() const { return m_dark; }
    // True once the portal answered (or was found missing).
    bool settled() const { return m_settled; }

    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

signals:
    void darkChanged();
    void settledChanged();

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void apply(const QVariant& value);
    void settle();

    QDBusConnection m_bus;
    bool m_dark = false;
    bool m_settled = false;
};

} // namespace pallix
