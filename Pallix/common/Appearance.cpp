/*
 * Stores the chosen appearance as text, resolves it to light or dark, and derives avatar hues from
 * names. The desktop's preference comes over D-Bus: the constructor subscribes to changes, then
 * asks for the current value, and both answers pass through one function that unwraps the value
 * and signals real changes. A separate flag latches once the first answer, an error or a missing
 * bus is known.
 */
#include "common/Appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSettings>

namespace pallix {

QString toRaw(AppearanceSetting setting) {
    // There is no default label, so a compiler can warn when an enumerator is added; system takes
    // the exit after the switch.
    switch (setting) {
    case AppearanceSetting::light:
        return QStringLiteral("light");
    case AppearanceSetting::dark:
        return QStringLiteral("dark");
    case AppearanceSetting::system:
        break;
    }
    return QStringLiteral("system");
}

std::optional<AppearanceSetting> appearanceFromRaw(const QString& raw) {
    if (raw == QLatin1String("system")) {
        return AppearanceSetting::system;
    }
    if (raw == QLatin1String("light")) {
        return AppearanceSetting::light;
    }
    if (raw == QLatin1String("dark")) {
        return AppearanceSetting::dark;
    }
    return std::nullopt;
}

AppearanceSetting readAppearance(const QSettings& settings) {
    const QVariant stored = settings.value(QLatin1String(appearanceKey));
    // A value of another type is not converted to text first; it reads as system.
    if (stored.typeId() != QMetaType::QString) {
        return AppearanceSetting::system;
    }
    return appearanceFromRaw(stored.toString()).value_or(AppearanceSetting::system);
}

void writeAppearance(QSettings& settings, AppearanceSetting setting) {
    settings.setValue(QLatin1String(appearanceKey), toRaw(setting));
}

QString appearanceTitle(AppearanceSetting setting) {
    switch (setting) {
    case AppearanceSetting::light:
        return QStringLiteral("Light");
    case AppearanceSetting::dark:
        return QStringLiteral("Dark");
    case AppearanceSetting::system:
        break;
    }
    return QStringLiteral("System");
}

bool resolvesDark(AppearanceSetting setting, bool systemDark) {
    switch (setting) {
    case AppearanceSetting::light:
        return false;
    case AppearanceSetting::dark:
        return true;
    case AppearanceSetting::system:
        break;
    }
    return systemDark;
}

double avatarHue(const QString& text) {
    quint32 h = 0;
    // Iterating UCS-4 makes a character outside the BMP count once rather than as two surrogates.
    // "Ab" gives 65 * 31 + 98 = 2113, then 2113 % 360 = 313, a hue of about 0.87.
    for (const char32_t scalar : text.toUcs4()) {
        h = h * 31u + quint32(scalar);
    }
    const qint32 signedValue = qint32(h);
    // The magnitude of the most negative value is 2^31; computed unsigned so nothing overflows.
    const quint32 magnitude = signedValue < 0 ? quint32(0) - h : h;
    return double(magnitude % 360u) / 360.0;
}

SystemColorScheme::SystemColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        // This runs inside the constructor, before anyone can connect to settledChanged, so an
        // owner has to check settled() as well.
        settle();
        return;
    }
    // Any sender: the portal signals from its unique name.
    m_bus.connect(QString(), QLatin1String(path), QLatin1String(interface), QStringLiteral("SettingChanged"),
                  this, SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(interface), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A missing portal must never hold up start-up: the call is asynchronous with a short timeout.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 3000), this);
    // The watcher is a child of this object and the lambda uses it as context, so no reply reaches
    // a destroyed object.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error, including the timeout after 3000 ms, leaves the current value alone but still
        // settles. Applying first means listeners of settledChanged already read the right dark().
        if (!reply.isError()) {
            apply(reply.value().variant());
        }
        settle();
        call->deleteLater();
    });
}

void SystemColorScheme::settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal reports other settings too; its arguments are namespace, key and value.
    if (arguments.size() == 3 && arguments.at(0).toString() == QLatin1String("org.freedesktop.appearance") &&
        arguments.at(1).toString() == QLatin1String("color-scheme")) {
        apply(arguments.at(2));
    }
}

void SystemColorScheme::apply(const QVariant& value) {
    QVariant inner = value;
    // Older portals wrap the value in one more variant.
    while (inner.canConvert<QDBusVariant>() && inner.typeId() == qMetaTypeId<QDBusVariant>()) {
        inner = inner.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    // Values other than 1, and ones that are not numbers, mean light.
    const bool dark = ok && scheme == 1;
    if (dark != m_dark) {
        m_dark = dark;
        emit darkChanged();
    }
}

void SystemColorScheme::settle() {
    if (!m_settled) {
        m_settled = true;
        emit settledChanged();
    }
}

} // namespace pallix
