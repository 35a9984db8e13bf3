#include "app/DesktopDialogs.h"

// GLib names a field "signals", which Qt defines as a macro; a Qt header may come first (a
// precompiled header, a unity batch).
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QtGlobal>

namespace pallix {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";

// Asks the bus itself (never the portal, which may take seconds to start) whether a portal runs or
// can be started. Runs before the application object, so it uses GDBus rather than Qt's bus.
bool portalOnSessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    auto askBus = [bus](const char* method, GVariant* parameters, const char* replyType) -> GVariant* {
        GError* callError = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters,
            G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &callError);
        g_clear_error(&callError);
        return reply;
    };
    bool found = false;
    if (GVariant* owned = askBus("NameHasOwner", g_variant_new("(s)", portalName), "(b)")) {
        g_variant_get(owned, "(b)", &found);
        g_variant_unref(owned);
    }
    if (!found) {
        if (GVariant* names = askBus("ListActivatableNames", nullptr, "(as)")) {
            GVariantIter* iter = nullptr;
            const gchar* name = nullptr;
            g_variant_get(names, "(as)", &iter);
            while (!found && g_variant_iter_loop(iter, "&s", &name)) {
                found = g_strcmp0(name, portalName) == 0;
            }
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    return found;
}

} // namespace

void useDesktopPortalDialogs() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME") || !portalOnSessionBus()) {
        return;
    }
    // The portal theme wraps the desktop's usual theme and only takes over the file dialogs. Without a
    // portal it would answer every file dialog with an immediate cancel, hence the check above.
    qputenv("QT_QPA_PLATFORMTHEME", QByteArrayLiteral("xdgdesktopportal"));
}

} // namespace pallix
