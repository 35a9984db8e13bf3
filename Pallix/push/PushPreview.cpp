/*
 * Keeps one preview binding per account hint in the keychain, stored as compact JSON.
 * keychainQuery() stands before loading, saving and deleting: when it gives nothing, loading finds
 * nothing, saving returns false and deleting has no effect. Bindings are written through encode()
 * and read back through decode(), which rejects the item as a whole if a field is missing or has
 * the wrong type.
 */
#include "push/PushPreview.h"

#include "accounts/Keychain.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/rand.h>

#ifndef PALLIX_PUSH_KEYCHAIN_GROUP
#define PALLIX_PUSH_KEYCHAIN_GROUP ""
#endif

namespace pallix::PushPreview {

namespace {

std::optional<QString>& groupOverride() {
    static std::optional<QString> value;
    return value;
}

} // namespace

std::optional<QString> accessGroup() {
    // The optional is tested and not its text, so even an empty override takes precedence over the
    // build's group.
    if (groupOverride()) {
        return *groupOverride();
    }
    return QString::fromUtf8(PALLIX_PUSH_KEYCHAIN_GROUP);
}

void setAccessGroupForTesting(const QString& group) {
    groupOverride() = group;
}

void resetAccessGroupForTesting() {
    groupOverride().reset();
}

std::optional<Query> keychainQuery(const QString& accountHint) {
    const std::optional<QString> group = accessGroup();
    // A build variable that was never filled in names no group.
    if (!group || group->isEmpty() || group->contains(QLatin1String("$("))) {
        return std::nullopt;
    }
    return Query{QString::fromLatin1(service), accountHint, *group};
}

QByteArray encode(const Binding& binding) {
    const QJsonObject object{{QStringLiteral("key"), binding.key},
                             {QStringLiteral("pushDeviceID"), binding.pushDeviceID},
                             {QStringLiteral("enabled"), binding.enabled}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Binding> decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON can still be an array, so the document's shape is checked as well as the parse
    // error.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue key = object.value(QStringLiteral("key"));
    const QJsonValue device = object.value(QStringLiteral("pushDeviceID"));
    const QJsonValue enabled = object.value(QStringLiteral("enabled"));
    // A missing field yields an undefined value, which fails these type tests just as a wrong type
    // does.
    if (!key.isString() || !device.isString() || !enabled.isBool()) {
        return std::nullopt;
    }
    return Binding{key.toString(), device.toString(), enabled.toBool()};
}

std::optional<Binding> loadBinding(const QString& accountHint) {
    const auto query = keychainQuery(accountHint);
    if (!query) {
        return std::nullopt;
    }
    std::optional<QString> value;
    // A failed lookup, an absent value and an undecodable one all look the same to the caller: no
    // binding.
    if (Keychain::lookup(query->account, &value, service) != Keychain::Status::Ok || !value) {
        return std::nullopt;
    }
    return decode(value->toUtf8());
}

bool saveBinding(const Binding& binding, const QString& accountHint) {
    const auto query = keychainQuery(accountHint);
    if (!query) {
        return false;
    }
    return Keychain::upsert(encode(binding), query->account, service) == Keychain::Status::Ok;
}

void deleteBinding(const QString& accountHint) {
    if (const auto query = keychainQuery(accountHint)) {
        Keychain::remove(query->account, service);
    }
}

std::optional<QString> makeKey() {
    QByteArray bytes(32, Qt::Uninitialized);
    // The buffer has no defined content until RAND_bytes() reports success with 1, so any other
    // result gives no key.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1) {
        return std::nullopt;
    }
    // 32 bytes are ten groups of three, giving 40 characters, and two left over, giving 3 more: 43
    // without padding.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace pallix::PushPreview
