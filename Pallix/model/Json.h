#pragma once

// The one place where the JSON rules of the Space's records live: strict typed readers, the
// per-record field tables that drive decoding, encoding, equality and hashing, and the error type.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

#include "model/Boxed.h"
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace pallix {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A document that does not have the shape of its record. path names the failing key, such as
// "messages[3].sender.id" (empty for the top-level value).
class DecodingError : public std::exception {
public:
    DecodingError(QString path, QString reason);

    const char* what() const noexcept override { return m_what.c_str(); }
    const QString& path() const noexcept { return m_path; }
    const QString& reason() const noexcept { return m_reason; }

    void prependKey(std::string_view key);
    void prependIndex(qsizetype index);

private:
    void refresh();

    QString m_path;
    QString m_reason;
    std::string m_what;
};

// Decodes one record from a JSON value. Each record header declares its specialisation.
template <class T> T fromJson(const Json& value);

// Parses bytes and decodes them as T. Unparseable bytes throw DecodingError too.
Json parseJson(const QByteArray& bytes);
template <class T> T decode(const QByteArray& bytes) {
    return fromJson<T>(parseJson(bytes));
}
// For replies that may be the literal null: null gives no record, anything else must decode.
template <class T> std::optional<T> decodeOptional(const QByteArray& bytes) {
    const Json value = parseJson(bytes);
    if (value.is_null()) {
        return std::nullopt;
    }
    return fromJson<T>(value);
}
// Compact UTF-8 JSON of an encodable record.
template <class T> QByteArray encode(const T& record) {
    const std::string text = toJson(record).dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Texts compare by canonical equivalence, as the Space's other clients do; hashing follows.
bool textEqual(const QString& a, const QString& b);
size_t textHash(const QString& text, size_t seed);

namespace json {

// Primitive readers: each throws DecodingError (with an empty path) on a value of another type.
QString readText(const Json& value);
qint64 readInt(const Json& value); // a 64-bit integral number; no booleans, no fractions
bool readBool(const Json& value);
double readDouble(const Json& value);
void requireObject(const Json& value);

template <class T> struct Reader {
    static T read(const Json& value) { return fromJson<T>(value); }
};
template <> struct Reader<QString> {
    static QString read(const Json& value) { return readText(value); }
};
template <> struct Reader<qint64> {
    static qint64 read(const Json& value) { return readInt(value); }
};
template <> struct Reader<bool> {
    static bool read(const Json& value) { return readBool(value); }
};
template <> struct Reader<double> {
    static double read(const Json& value) { return readDouble(value); }
};
template <class T> struct Reader<QList<T>> {
    static QList<T> read(const Json& value) {
        if (!value.is_array()) {
            throw DecodingError({}, QStringLiteral("expected an array"));
        }
        QList<T> out;
        out.reserve(qsizetype(value.size()));
        qsizetype index = 0;
        for (const Json& item : value) {
            try {
                out.append(Reader<T>::read(item));
            } catch (DecodingError& error) {
                error.prependIndex(index);
                throw;
            }
            ++index;
        }
        return out;
    }
};
template <class T> struct Reader<QMap<QString, T>> {
    static QMap<QString, T> read(const Json& value) {
        requireObject(value);
        QMap<QString, T> out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            try {
                out.insert(QString::fromStdString(it.key()), Reader<T>::read(it.value()));
            } catch (DecodingError& error) {
                error.prependKey(it.key());
                throw;
            }
        }
        return out;
    }
};

template <class T> T readValue(const Json& value) {
    return Reader<T>::read(value);
}

// The value under key, or nullptr when the key is missing or null.
inline const Json* member(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// The readers below take a Json or the fast parser's value (FastJson.h), which has its own
// member(), readValue<T>() and requireObject(), found by argument-dependent lookup.

// A key that must be present, non-null and of type T.
template <class T, class Value> T required(const Value& object, std::string_view key) {
    const auto value = member(object, key);
    if (!value) {
        throw DecodingError(QString::fromUtf8(key.data(), qsizetype(key.size())),
                            object.contains(key) ? QStringLiteral("is null") : QStringLiteral("is missing"));
    }
    try {
        return readValue<T>(*value);
    } catch (DecodingError& error) {
        error.prependKey(key);
        throw;
    }
}

// A key that may be missing or null; a present value of another type still fails.
template <class T, class Value> std::optional<T> optional(const Value& object, std::string_view key) {
    const auto value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    try {
        return readValue<T>(*value);
    } catch (DecodingError& error) {
        error.prependKey(key);
        throw;
    }
}

// A key whose absence (missing or null) gives a default of its record's own decoder.
template <class T, class Value, class D>
T withDefault(const Value& object, std::string_view key, D makeDefault) {
    std::optional<T> value = optional<T>(object, key);
    return value ? std::move(*value) : T(makeDefault());
}

// Enumerations with raw texts: a table of (case, raw text) pairs drives both directions.
template <class E, size_t N> QString enumToRaw(E value, const std::pair<E, const char*> (&table)[N]) {
    for (const auto& entry : table) {
        if (entry.first == value) {
            return QString::fromLatin1(entry.second);
        }
    }
    return {};
}
template <class E, size_t N>
std::optional<E> enumFromRaw(const QString& raw, const std::pair<E, const char*> (&table)[N]) {
    for (const auto& entry : table) {
        if (raw == QLatin1String(entry.second)) {
            return entry.first;
        }
    }
    return std::nullopt;
}

// ---- Field tables ----
// A record's fields in declaration order, each with its JSON key. std::optional members are
// optional keys; a field with a default maker is filled by it when missing or null; every other
// field is required.

template <class R, class T> struct Field {
    std::string_view key;
    T R::*member;
};
template <class R, class T, class D> struct DefaultedField {
    std::string_view key;
    T R::*member;
    D makeDefault;
};

template <class R, class T> constexpr Field<R, T> field(std::string_view key, T R::*member) {
    return {key, member};
}
template <class R, class T, class D>
constexpr DefaultedField<R, T, D> field(std::string_view key, T R::*member, D makeDefault) {
    return {key, member, makeDefault};
}

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsOptional<Boxed<T>> : std::true_type {};

template <class Value, class R, class T>
void readField(const Value& object, R& record, const Field<R, T>& f) {
    if constexpr (IsOptional<T>::value) {
        record.*(f.member) = optional<typename T::value_type>(object, f.key);
    } else {
        record.*(f.member) = required<T>(object, f.key);
    }
}
template <class Value, class R, class T, class D>
void readField(const Value& object, R& record, const DefaultedField<R, T, D>& f) {
    record.*(f.member) = withDefault<T>(object, f.key, f.makeDefault);
}

template <class R, class Value, class Fields> R decodeRecord(const Value& value, const Fields& fields) {
    requireObject(value);
    R record{};
    std::apply([&](const auto&... f) { (readField(value, record, f), ...); }, fields);
    return record;
}

// Writers. Records provide `OrderedJson toJson(const R&)`, found by argument-dependent lookup.
inline OrderedJson writeValue(const QString& text) {
    return text.toStdString();
}
inline OrderedJson writeValue(qint64 number) {
    return number;
}
inline OrderedJson writeValue(bool flag) {
    return flag;
}
inline OrderedJson writeValue(double number) {
    return number;
}
template <class T> OrderedJson writeValue(const T& record) {
    return toJson(record);
}
template <class T> OrderedJson writeValue(const QList<T>& list) {
    OrderedJson out = OrderedJson::array();
    out.get_ref<OrderedJson::array_t&>().reserve(size_t(list.size()));
    for (const T& item : list) {
        out.push_back(writeValue(item));
    }
    return out;
}
template <class T> OrderedJson writeValue(const QMap<QString, T>& map) {
    OrderedJson out = OrderedJson::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        out.get_ref<OrderedJson::object_t&>().emplace_back(it.key().toStdString(), writeValue(it.value()));
    }
    return out;
}

template <class R, class F> void writeField(OrderedJson::object_t& out, const R& record, const F& f) {
    const auto& value = record.*(f.member);
    using T = std::decay_t<decltype(value)>;
    // Keys are distinct by construction, so they are appended without the map's own lookup.
    if constexpr (IsOptional<T>::value) {
        if (value) {
            out.emplace_back(std::string(f.key), writeValue(*value));
        }
    } else {
        out.emplace_back(std::string(f.key), writeValue(value));
    }
}

template <class R, class Fields> OrderedJson encodeRecord(const R& record, const Fields& fields) {
    OrderedJson out = OrderedJson::object();
    auto& object = out.get_ref<OrderedJson::object_t&>();
    object.reserve(std::tuple_size_v<Fields>);
    std::apply([&](const auto&... f) { (writeField(object, record, f), ...); }, fields);
    return out;
}

// Equality and hashing over the same tables.
inline bool equalValues(const QString& a, const QString& b) {
    return textEqual(a, b);
}
template <class T> bool equalValues(const T& a, const T& b) {
    return a == b;
}
template <class T> bool equalValues(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || equalValues(*a, *b);
}
template <class T> bool equalValues(const Boxed<T>& a, const Boxed<T>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || equalValues(*a, *b);
}
template <class T> bool equalValues(const QList<T>& a, const QList<T>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!equalValues(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

template <class R, class Fields> bool equalRecords(const R& a, const R& b, const Fields& fields) {
    return std::apply([&](const auto&... f) { return (equalValues(a.*(f.member), b.*(f.member)) && ...); },
                      fields);
}

inline size_t combine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}
inline size_t hashValue(const QString& text, size_t seed) {
    return textHash(text, seed);
}
inline size_t hashValue(qint64 number, size_t seed) {
    return combine(seed, qHash(number));
}
inline size_t hashValue(bool flag, size_t seed) {
    return combine(seed, flag ? 1 : 2);
}
template <class T> size_t hashValue(const T& record, size_t seed) {
    return qHash(record, seed);
}
template <class T> size_t hashValue(const std::optional<T>& value, size_t seed) {
    seed = combine(seed, value ? 1 : 0);
    return value ? hashValue(*value, seed) : seed;
}
template <class T> size_t hashValue(const Boxed<T>& value, size_t seed) {
    seed = combine(seed, value ? 1 : 0);
    return value ? hashValue(*value, seed) : seed;
}
template <class T> size_t hashValue(const QList<T>& list, size_t seed) {
    seed = combine(seed, size_t(list.size()));
    for (const T& item : list) {
        seed = hashValue(item, seed);
    }
    return seed;
}

template <class R, class Fields> size_t hashRecord(const R& record, size_t seed, const Fields& fields) {
    std::apply([&](const auto&... f) { ((seed = hashValue(record.*(f.member), seed)), ...); }, fields);
    return seed;
}

} // namespace json
} // namespace pallix
