#pragma once

// Large pages are parsed by simdjson, several times faster than building a Json tree, and read by
// the records' own field tables through FastValue, with the readers and errors of Json.h. Whatever
// that parser refuses (numbers beyond 64 bits among others) is parsed again as Json, so both paths
// accept and refuse the same documents. Only the model's sources include this header.

#include "model/Json.h"
#include "model/Message.h"
#include "model/MessagePage.h"
#include "model/SyncEvent.h"
#include "model/User.h"

#include <simdjson.h>

#include <optional>
#include <string_view>

namespace pallix::json {

// A value of a parsed document; valid while its document lives.
class FastValue {
public:
    explicit FastValue(simdjson::dom::element element)
        : m_element(element) {}

    bool is_null() const { return m_element.is_null(); }
    bool is_object() const { return m_element.type() == simdjson::dom::element_type::OBJECT; }
    bool is_array() const { return m_element.type() == simdjson::dom::element_type::ARRAY; }
    bool is_string() const { return m_element.type() == simdjson::dom::element_type::STRING; }
    // The Json type name, for the same error texts.
    const char* type_name() const;

    // Arrays: their items in order.
    class Iterator {
    public:
        explicit Iterator(simdjson::dom::array::iterator it)
            : m_it(it) {}
        FastValue operator*() const { return FastValue(*m_it); }
        Iterator& operator++() {
            ++m_it;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_it != other.m_it; }

    private:
        simdjson::dom::array::iterator m_it;
    };
    size_t size() const;
    Iterator begin() const;
    Iterator end() const;

    // Objects: whether the key is there at all, null or not; the value under it, nothing when
    // missing or null (the last of repeated keys counts, as in Json).
    bool contains(std::string_view key) const;
    std::optional<FastValue> member(std::string_view key) const;

    // The readers of Json.h, with the same errors.
    QString readText() const;
    qint64 readInt() const;
    bool readBool() const;
    double readDouble() const;
    void requireObject() const;

    Json toJson() const;

private:
    simdjson::dom::element m_element;
};

// A parsed document with its own parser, or no root when the parser refused the bytes.
class FastDocument {
public:
    explicit FastDocument(const QByteArray& bytes);
    FastDocument(const FastDocument&) = delete;
    FastDocument& operator=(const FastDocument&) = delete;
    std::optional<FastValue> root() const { return m_root; }

private:
    simdjson::dom::parser m_parser;
    std::optional<FastValue> m_root;
};

// A record read from a fast value. The records of the history and sync pages have readers of
// their own over their field tables (declared below); any other goes through a Json copy.
template <class T> T fromFast(const FastValue& value) {
    return fromJson<T>(value.toJson());
}
template <> User fromFast<User>(const FastValue& value);
template <> Attachment fromFast<Attachment>(const FastValue& value);
template <> MessageReaction fromFast<MessageReaction>(const FastValue& value);
template <> Message fromFast<Message>(const FastValue& value);
template <> MessagePage fromFast<MessagePage>(const FastValue& value);
template <> AttachmentUpdate fromFast<AttachmentUpdate>(const FastValue& value);
template <> EventActor fromFast<EventActor>(const FastValue& value);
template <> EventPayload fromFast<EventPayload>(const FastValue& value);
template <> SyncEvent fromFast<SyncEvent>(const FastValue& value);
template <> SyncResponse fromFast<SyncResponse>(const FastValue& value);

// The field-table readers of Json.h over fast values.
template <class T> struct FastReader {
    static T read(const FastValue& value) { return fromFast<T>(value); }
};
template <> struct FastReader<QString> {
    static QString read(const FastValue& value) { return value.readText(); }
};
template <> struct FastReader<qint64> {
    static qint64 read(const FastValue& value) { return value.readInt(); }
};
template <> struct FastReader<bool> {
    static bool read(const FastValue& value) { return value.readBool(); }
};
template <> struct FastReader<double> {
    static double read(const FastValue& value) { return value.readDouble(); }
};
template <class T> struct FastReader<QList<T>> {
    static QList<T> read(const FastValue& value) {
        if (!value.is_array()) {
            throw DecodingError({}, QStringLiteral("expected an array"));
        }
        QList<T> out;
        out.reserve(qsizetype(value.size()));
        qsizetype index = 0;
        for (const FastValue item : value) {
            try {
                out.append(FastReader<T>::read(item));
            } catch (DecodingError& error) {
                error.prependIndex(index);
                throw;
            }
            ++index;
        }
        return out;
    }
};
// Maps are small and rare on these pages: read through a Json copy, which keeps the last of
// repeated keys as Json does.
template <class T> struct FastReader<QMap<QString, T>> {
    static QMap<QString, T> read(const FastValue& value) {
        return Reader<QMap<QString, T>>::read(value.toJson());
    }
};

// What the field tables of Json.h read a fast value with.
inline std::optional<FastValue> member(const FastValue& object, std::string_view key) {
    return object.member(key);
}
template <class T> T readValue(const FastValue& value) {
    return FastReader<T>::read(value);
}
inline void requireObject(const FastValue& value) {
    value.requireObject();
}

// Parses bytes with the fast parser and reads them as T; bytes it refuses go through Json.
template <class T> T decodeWithFastParser(const QByteArray& bytes) {
    const FastDocument document(bytes);
    if (const std::optional<FastValue> root = document.root()) {
        return fromFast<T>(*root);
    }
    return fromJson<T>(parseJson(bytes));
}

} // namespace pallix::json
