// GLib names a field "signals", which Qt defines as a macro; a Qt header may come first (a
// precompiled header, a unity batch).
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "accounts/AccountsLog.h"
#include "accounts/Keychain.h"

#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QSet>
#include <QThreadPool>

#include <memory>

namespace pallix {

namespace {

// Linux has no redaction in its logs: key names (they hold user@server) and values never appear
// in a log line, only statuses.

const SecretSchema* schema() {
    static const SecretSchema s = {Keychain::service,
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ListFree>;

struct HashUnref {
    void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// The attributes every item of the service has.
std::unique_ptr<GHashTable, HashUnref> serviceAttributes(const char* service) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service));
    return std::unique_ptr<GHashTable, HashUnref>(table);
}

std::unique_ptr<GHashTable, HashUnref> attributesFor(const QByteArray& key, const char* service) {
    auto table = serviceAttributes(service);
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(key.constData()));
    return table;
}

// A secret's value as text; nothing when its bytes are not UTF-8 (a value that reads as missing,
// without an error).
std::optional<QString> textOf(SecretValue* secret) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    if (!g_utf8_validate(bytes, gssize(length), nullptr)) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes, qsizetype(length));
}

// No bus, no service on it, or the service refused us: all the same to the caller.
Keychain::Status statusOf(const GError* error) {
    if (error == nullptr) {
        return Keychain::Status::Failed;
    }
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        return Keychain::Status::Unavailable;
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return Keychain::Status::Unavailable;
    }
    return Keychain::Status::Failed;
}

// The shared connection to the service, without opening a session unless asked (that happens on
// first need).
ObjectPtr<SecretService> connect(Keychain::Status* status, SecretServiceFlags flags = SECRET_SERVICE_NONE) {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(flags, nullptr, &raw);
    ErrorPtr error(raw);
    if (service == nullptr) {
        *status = Keychain::Status::Unavailable;
        return {};
    }
    *status = Keychain::Status::Ok;
    return ObjectPtr<SecretService>(service);
}

// Every item with the key, locked or not. Searching unlocks nothing and prompts for nothing.
Keychain::Status search(SecretService* service, const QByteArray& key, ItemList* items,
                        const char* serviceName) {
    auto attributes = attributesFor(key, serviceName);
    GError* raw = nullptr;
    GList* found =
        secret_service_search_sync(service, schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) {
        return statusOf(error.get());
    }
    items->reset(found);
    return Keychain::Status::Ok;
}

// The connection and every item with the key; Absent when there is none.
Keychain::Status findItems(const QByteArray& key, const char* serviceName, ObjectPtr<SecretService>* service,
                           ItemList* items) {
    Keychain::Status status;
    *service = connect(&status);
    if (!*service) {
        return status;
    }
    status = search(service->get(), key, items, serviceName);
    if (status != Keychain::Status::Ok) {
        return status;
    }
    return *items ? Keychain::Status::Ok : Keychain::Status::Absent;
}

SecretItem* firstUnlocked(GList* items, bool* anyLocked) {
    *anyLocked = false;
    SecretItem* unlocked = nullptr;
    for (GList* l = items; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            *anyLocked = true;
        } else if (unlocked == nullptr) {
            unlocked = item;
        }
    }
    return unlocked;
}

} // namespace

const char* Keychain::ReadError::what() const noexcept {
    switch (m_status) {
    case Status::Unavailable:
        return "keychain unavailable";
    case Status::Absent:
    case Status::Ok:
    case Status::Failed:
        break;
    }
    return "keychain read failed";
}

QString Keychain::ReadError::description() {
    return QStringLiteral("Could not access your saved sign-in. Please reopen the app and try again.");
}

QString statusName(Keychain::Status status) {
    switch (status) {
    case Keychain::Status::Ok:
        return QStringLiteral("ok");
    case Keychain::Status::Absent:
        return QStringLiteral("absent");
    case Keychain::Status::Unavailable:
        return QStringLiteral("unavailable");
    case Keychain::Status::Failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

Keychain::Status Keychain::lookup(const QString& key, std::optional<QString>* value,
                                  const char* serviceName) {
    value->reset();
    ObjectPtr<SecretService> service;
    ItemList items;
    if (const Status status = findItems(key.toUtf8(), serviceName, &service, &items); status != Status::Ok) {
        return status;
    }
    bool anyLocked = false;
    SecretItem* item = firstUnlocked(items.get(), &anyLocked);
    if (item == nullptr) {
        // Only locked items: a value exists but we may not see it.
        return Status::Unavailable;
    }
    GError* raw = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
        ErrorPtr error(raw);
        return statusOf(error.get());
    }
    std::unique_ptr<SecretValue, ValueUnref> secret(secret_item_get_secret(item));
    if (!secret) {
        return Status::Failed;
    }
    *value = textOf(secret.get());
    return Status::Ok;
}

std::optional<QString> Keychain::read(const QString& key) {
    std::optional<QString> value;
    const Status status = lookup(key, &value);
    switch (status) {
    case Status::Ok:
        return value;
    case Status::Absent:
        return std::nullopt;
    case Status::Unavailable:
    case Status::Failed:
        break;
    }
    qCWarning(lcAccounts, "Keychain read failed: %s", qPrintable(statusName(status)));
    throw ReadError(status);
}

Keychain::Status Keychain::upsert(const QByteArray& bytes, const QString& key, const char* serviceName) {
    const QByteArray keyBytes = key.toUtf8();
    ObjectPtr<SecretService> service;
    ItemList items;
    if (const Status status = findItems(keyBytes, serviceName, &service, &items);
        status != Status::Ok && status != Status::Absent) {
        return status;
    }
    std::unique_ptr<SecretValue, ValueUnref> secret(
        secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    if (items) {
        bool anyLocked = false;
        SecretItem* item = firstUnlocked(items.get(), &anyLocked);
        if (item == nullptr || anyLocked) {
            // Writing beside a locked copy would leave two values for one key.
            return Status::Unavailable;
        }
        GError* raw = nullptr;
        if (!secret_item_set_secret_sync(item, secret.get(), nullptr, &raw)) {
            ErrorPtr error(raw);
            return statusOf(error.get());
        }
        return Status::Ok;
    }

    // A new item goes to the default collection, and only while it is open: storing into a locked
    // collection would ask the user to unlock it.
    GError* raw = nullptr;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr collectionError(raw);
    if (collectionError) {
        return statusOf(collectionError.get());
    }
    if (!collection || secret_collection_get_locked(collection.get())) {
        return Status::Unavailable;
    }
    auto attributes = attributesFor(keyBytes, serviceName);
    const QByteArray label = QByteArrayLiteral("Pallix: ") + keyBytes;
    raw = nullptr;
    const gboolean stored =
        secret_service_store_sync(service.get(), schema(), attributes.get(),
                                  g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get())),
                                  label.constData(), secret.get(), nullptr, &raw);
    ErrorPtr storeError(raw);
    if (!stored) {
        return statusOf(storeError.get());
    }
    return Status::Ok;
}

bool Keychain::set(const QString& value, const QString& key) {
    const QByteArray bytes = value.toUtf8();
    Status status = upsert(bytes, key);
    if (status == Status::Ok) {
        return true;
    }
    qCWarning(lcAccounts, "Keychain write failed: %s; retrying once", qPrintable(statusName(status)));
    status = upsert(bytes, key);
    if (status == Status::Ok) {
        return true;
    }
    qCWarning(lcAccounts, "Keychain write failed again: %s", qPrintable(statusName(status)));
    return false;
}

Keychain::Status Keychain::remove(const QString& key, const char* serviceName) {
    ObjectPtr<SecretService> service;
    ItemList items;
    if (const Status status = findItems(key.toUtf8(), serviceName, &service, &items); status != Status::Ok) {
        return status;
    }
    Status result = Status::Ok;
    for (GList* l = items.get(); l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            // Deleting a locked item would prompt; it stays.
            result = Status::Unavailable;
            continue;
        }
        GError* raw = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &raw)) {
            ErrorPtr error(raw);
            if (result == Status::Ok) {
                result = statusOf(error.get());
            }
        }
    }
    return result;
}

namespace {

// The writes sent away, done one at a time in the order sent. Every other call waits for them
// first, so that a read sees what was written and a removal is not undone by a write still on its
// way. At exit the pool's end waits for the last of them.
class WriteLine {
public:
    WriteLine() { m_pool.setMaxThreadCount(1); }

    QFuture<bool> send(const QString& key, const QString& value) {
        // A promise's future, not a run's: waiting on a run that has not started takes it over on
        // the waiting thread, beside the one still running.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> done = promise->future();
        const QMutexLocker lock(&m_mutex);
        m_pool.start([promise, key, value] {
            promise->addResult(Keychain::set(value, key));
            promise->finish();
        });
        m_last = done;
        return done;
    }

    void drain() {
        QFuture<bool> last;
        {
            const QMutexLocker lock(&m_mutex);
            last = m_last;
        }
        last.waitForFinished();
    }

private:
    QThreadPool m_pool;
    QMutex m_mutex;
    QFuture<bool> m_last;
};

WriteLine& writeLine() {
    static WriteLine line;
    return line;
}

// Every item of the program, read in one search that brings the secrets along. False when the
// search could not see them all (no service, an error, a locked item or secret): a key may then
// hold a value that only a read of its own can tell about.
bool readAll(QHash<QString, std::optional<QString>>* values) {
    // The shared proxy stays with the service while it is on the bus, and so does the session that
    // carries the secrets (its key exchange is the first read's or write's slowest step).
    Keychain::Status status = Keychain::Status::Ok;
    ObjectPtr<SecretService> service = connect(&status, SECRET_SERVICE_OPEN_SESSION);
    if (!service) {
        return false;
    }
    auto attributes = serviceAttributes(Keychain::service);
    GError* raw = nullptr;
    ItemList items(secret_service_search_sync(
        service.get(), schema(), attributes.get(),
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw));
    ErrorPtr error(raw);
    if (error) {
        return false;
    }
    for (GList* l = items.get(); l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            return false;
        }
        std::unique_ptr<GHashTable, HashUnref> itemAttributes(secret_item_get_attributes(item));
        const auto* account = static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), "account"));
        if (account == nullptr) {
            continue;
        }
        const QString key = QString::fromUtf8(account);
        std::unique_ptr<SecretValue, ValueUnref> secret(secret_item_get_secret(item));
        if (!secret) {
            return false;
        }
        if (values->contains(key)) {
            // Two items for one key: a read of its own settles which one counts.
            return false;
        }
        values->insert(key, textOf(secret.get()));
    }
    return true;
}

// The program's items read ahead on a worker at start, so that the reads of the start do not
// each make their round trips to the service on the window's thread. A read waits for them. Each
// key's value is given once; a key given before, or written or removed since the start (the writes
// sent before it are waited for), is read from the service, and so is every key when the read ahead could not
// see all items, and once the start is over.
class ReadAhead {
public:
    void start() {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        {
            const QMutexLocker lock(&m_mutex);
            m_done = promise->future();
            m_ended = false;
            m_passed.clear();
        }
        QThreadPool::globalInstance()->start([this, promise] {
            // The writes sent before are part of what is read.
            writeLine().drain();
            QHash<QString, std::optional<QString>> values;
            const bool complete = readAll(&values);
            {
                const QMutexLocker lock(&m_mutex);
                if (!m_ended) {
                    m_complete = complete;
                    m_values = std::move(values);
                }
            }
            promise->finish();
        });
    }

    // The key's value read ahead (nothing inside: no item), or nothing when it must be read.
    std::optional<std::optional<QString>> take(const QString& key) {
        QFuture<void> done;
        {
            const QMutexLocker lock(&m_mutex);
            done = m_done;
        }
        done.waitForFinished();
        const QMutexLocker lock(&m_mutex);
        if (!m_complete || m_passed.contains(key)) {
            return std::nullopt;
        }
        m_passed.insert(key);
        return m_values.take(key);
    }

    // A write or removal of the key: what was read ahead no longer holds.
    void pass(const QString& key) {
        const QMutexLocker lock(&m_mutex);
        m_passed.insert(key);
    }

    // The start is over: every read asks the service again.
    void end() {
        const QMutexLocker lock(&m_mutex);
        m_ended = true;
        m_complete = false;
        m_values.clear();
    }

private:
    QMutex m_mutex;
    QFuture<void> m_done;
    bool m_complete = false;
    bool m_ended = false;
    QHash<QString, std::optional<QString>> m_values;
    QSet<QString> m_passed;
};

ReadAhead& readAhead() {
    static ReadAhead ahead;
    return ahead;
}

} // namespace

void Keychain::readAhead() {
    pallix::readAhead().start();
}

void Keychain::endReadAhead() {
    pallix::readAhead().end();
}

CredentialStore CredentialStore::system() {
    return CredentialStore{
        [](const QString& key) {
            writeLine().drain();
            if (std::optional<std::optional<QString>> ahead = readAhead().take(key)) {
                return *ahead;
            }
            return Keychain::read(key);
        },
        [](const QString& key, const QString& value) {
            writeLine().drain();
            readAhead().pass(key);
            return Keychain::set(value, key);
        },
        [](const QString& key) {
            writeLine().drain();
            readAhead().pass(key);
            Keychain::remove(key);
        },
        [](const QString& key, const QString& value) {
            readAhead().pass(key);
            return writeLine().send(key, value);
        },
    };
}

} // namespace pallix
