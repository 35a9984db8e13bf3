// GLib names a field "signals", which Qt defines as a macro; a Qt header may come first (a
// precompiled header, a unity batch).
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "KeyringControl.h"

#include <QByteArray>

namespace keyring {

namespace {

// The password scripts/with-test-session gives the throw-away login keyring.
constexpr const char* sessionPassword = "pallix-test\n"; // as the script pipes it, line end included

// Returns a reference the caller must release, or null with error filled in. On success error is
// left alone.
SecretService* service(QString* error) {
    GError* raw = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
    if (s == nullptr) {
        *error = raw ? QString::fromUtf8(raw->message) : QStringLiteral("no service");
        g_clear_error(&raw);
    }
    return s;
}

// The lookup can give null without a GError when the alias points to no collection, hence the
// fallback text. The caller owns the returned reference.
SecretCollection* defaultCollection(SecretService* s, QString* error) {
    GError* raw = nullptr;
    SecretCollection* c =
        secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
    if (c == nullptr) {
        *error = raw ? QString::fromUtf8(raw->message) : QStringLiteral("no default collection");
        g_clear_error(&raw);
    }
    return c;
}

// Copies the bytes, so a temporary array may be passed. The variant comes back floating, and the
// g_variant_new call it is placed in takes it over; it must not be released separately.
GVariant* bytes(const QByteArray& data) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.constData(), gsize(data.size()), 1);
}

} // namespace

bool lockDefaultCollection(QString* error) {
    SecretService* s = service(error);
    if (s == nullptr) {
        return false;
    }
    SecretCollection* c = defaultCollection(s, error);
    if (c == nullptr) {
        g_object_unref(s);
        return false;
    }
    // The list only borrows the collection: g_list_free drops the links, and c is released on its
    // own further down.
    GList* objects = g_list_append(nullptr, c);
    GError* raw = nullptr;
    const gint locked = secret_service_lock_sync(s, objects, nullptr, nullptr, &raw);
    g_list_free(objects);
    if (raw != nullptr) {
        *error = QString::fromUtf8(raw->message);
        g_clear_error(&raw);
    }
    // The call returns how many objects it locked, and the list held one, so anything but 1 is a
    // failure.
    const bool ok = locked == 1;
    g_object_unref(c);
    g_object_unref(s);
    return ok;
}

// Works in two D-Bus calls: it opens a secret session, then hands gnome-keyring the password
// within that session. The usual unlock call could ask for a prompt, so the daemon's own interface
// is used instead.
bool unlockDefaultCollection(QString* error) {
    SecretService* s = service(error);
    if (s == nullptr) {
        return false;
    }
    SecretCollection* c = defaultCollection(s, error);
    if (c == nullptr) {
        g_object_unref(s);
        return false;
    }
    // Borrowed from the proxy, so it is not released. Both calls go over this one connection
    // because a secret session belongs to the bus client that opened it.
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(s));
    GError* raw = nullptr;
    // The "plain" algorithm passes secrets unencrypted and needs no key exchange, so its input is
    // an empty string. The reply holds an output value and the session's object path.
    GVariant* opened = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    bool ok = false;
    if (opened != nullptr) {
        const gchar* session = nullptr;
        GVariant* output = nullptr;
        // The path is borrowed from opened, which must therefore live until master is built;
        // output is a reference of its own and is released below.
        g_variant_get(opened, "(v&o)", &output, &session);
        // A secret in the Secret Service layout: session, parameters, value, content type. The
        // parameters stay empty for a plain session. The value includes the line end but not the
        // terminating zero.
        GVariant* master =
            g_variant_new("(o@ay@ays)", session, bytes(QByteArray()), bytes(sessionPassword), "text/plain");
        const gchar* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(c));
        // Reuses raw, which is still null because this point is reached only when the first call
        // succeeded. No reply type is demanded; having a reply at all counts as success.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", path, master), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
        if (reply != nullptr) {
            ok = true;
            g_variant_unref(reply);
        }
        g_variant_unref(output);
        g_variant_unref(opened);
    }
    // Holds the error of whichever of the two calls failed.
    if (raw != nullptr) {
        *error = QString::fromUtf8(raw->message);
        g_clear_error(&raw);
    }
    g_object_unref(c);
    g_object_unref(s);
    return ok;
}

} // namespace keyring
