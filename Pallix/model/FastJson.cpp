/*
 * Reads documents parsed by simdjson, with the checks and error texts of the Json readers.
 * FastDocument parses the bytes and keeps a root only on success; from there FastValue looks up
 * members, walks arrays, reads primitives or copies a subtree into Json. A reader throws
 * DecodingError with an empty path, which the field and list readers extend as it passes through
 * them. The values point into the parser's memory, so none may be used after its FastDocument is
 * gone.
 */
#include "model/FastJson.h"

#include <cmath>
#include <limits>

namespace pallix::json {

using simdjson::dom::element_type;

const char* FastValue::type_name() const {
    switch (m_element.type()) {
    case element_type::ARRAY:
        return "array";
    case element_type::OBJECT:
        return "object";
    // Json has one name for its number types too, so the error text does not depend on which
    // parser read the page.
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
        return "number";
    case element_type::STRING:
        return "string";
    case element_type::BOOL:
        return "boolean";
    case element_type::NULL_VALUE:
        return "null";
    }
    return "null";
}

namespace {

// Copies out of the parser's results: a reference into a temporary result would dangle.
simdjson::dom::array arrayOf(simdjson::dom::element element) {
    simdjson::dom::array array;
    if (element.get_array().get(array) != simdjson::SUCCESS) {
        return {};
    }
    return array;
}

simdjson::dom::object objectOf(simdjson::dom::element element) {
    simdjson::dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) {
        return {};
    }
    return object;
}

} // namespace

size_t FastValue::size() const {
    // simdjson stops counting at 0xFFFFFF items, so this suits reserving space, as FastReader
    // does, not bounding a loop.
    return is_array() ? arrayOf(m_element).size() : 0;
}

FastValue::Iterator FastValue::begin() const {
    return Iterator(arrayOf(m_element).begin());
}

FastValue::Iterator FastValue::end() const {
    return Iterator(arrayOf(m_element).end());
}

// A key holding null counts as present, which lets json::required tell "is null" from "is
// missing".
bool FastValue::contains(std::string_view key) const {
    if (!is_object()) {
        return false;
    }
    for (const simdjson::dom::key_value_pair field : objectOf(m_element)) {
        if (field.key == key) {
            return true;
        }
    }
    return false;
}

std::optional<FastValue> FastValue::member(std::string_view key) const {
    if (!is_object()) {
        return std::nullopt;
    }
    // The last of repeated keys, as Json keeps it.
    std::optional<FastValue> found;
    for (const simdjson::dom::key_value_pair field : objectOf(m_element)) {
        if (field.key == key) {
            found.emplace(field.value);
        }
    }
    // Null is tested only after the whole scan: {"a":1,"a":null} gives nothing, because the last
    // value decides. Skipping nulls inside the loop would wrongly bring back the 1.
    if (found && found->is_null()) {
        return std::nullopt;
    }
    return found;
}

Json FastValue::toJson() const {
    switch (m_element.type()) {
    case element_type::ARRAY: {
        Json out = Json::array();
        for (const simdjson::dom::element item : arrayOf(m_element)) {
            out.push_back(FastValue(item).toJson());
        }
        return out;
    }
    case element_type::OBJECT: {
        Json out = Json::object();
        for (const simdjson::dom::key_value_pair field : objectOf(m_element)) {
            // Assigning through the key lets a repeated key replace the earlier value, in
            // agreement with member().
            out[std::string(field.key)] = FastValue(field.value).toJson();
        }
        return out;
    }
    case element_type::INT64:
        // value_unsafe() skips the type check, which the case label has already made. A 5 becomes
        // a signed number here while parseJson stores it as unsigned; readInt takes both.
        return Json(Json::number_integer_t(m_element.get_int64().value_unsafe()));
    case element_type::UINT64:
        return Json(Json::number_unsigned_t(m_element.get_uint64().value_unsafe()));
    case element_type::DOUBLE:
        return Json(Json::number_float_t(m_element.get_double().value_unsafe()));
    case element_type::STRING: {
        const std::string_view text = m_element.get_string().value_unsafe();
        return Json(std::string(text));
    }
    case element_type::BOOL:
        return Json(m_element.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
        break;
    }
    return Json(nullptr);
}

// A refused document does not throw: the root stays empty, and decodeWithFastParser then parses
// the bytes as Json.
FastDocument::FastDocument(const QByteArray& bytes) {
    simdjson::dom::element root;
    // The bytes are copied into a padded buffer: the parser reads past the end in blocks.
    if (m_parser.parse(bytes.constData(), size_t(bytes.size()), true).get(root) == simdjson::SUCCESS) {
        m_root.emplace(root);
    }
}

namespace {

// Being noreturn, it may end the default branches of readInt and readDouble without a return
// value.
[[noreturn]] void wrongType(const char* expected, const FastValue& value) {
    throw DecodingError({}, QStringLiteral("expected %1, found %2")
                                .arg(QLatin1String(expected), QLatin1String(value.type_name())));
}

} // namespace

QString FastValue::readText() const {
    if (!is_string()) {
        wrongType("a string", *this);
    }
    const std::string_view text = m_element.get_string().value_unsafe();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

qint64 FastValue::readInt() const {
    switch (m_element.type()) {
    case element_type::INT64:
        return m_element.get_int64().value_unsafe();
    case element_type::UINT64: {
        const uint64_t number = m_element.get_uint64().value_unsafe();
        // The largest qint64 is 9223372036854775807; 9223372036854775808 still fits uint64_t but
        // would turn negative in the cast.
        if (number > uint64_t(std::numeric_limits<qint64>::max())) {
            throw DecodingError({}, QStringLiteral("integer out of 64-bit range"));
        }
        return qint64(number);
    }
    case element_type::DOUBLE: {
        // A number written as 2.0 or 1e3 still holds an integral value. The parser refuses integer
        // literals beyond 64 bits, so a double here was written as one.
        const double number = m_element.get_double().value_unsafe();
        if (!std::isfinite(number) || std::trunc(number) != number) {
            throw DecodingError({}, QStringLiteral("expected an integer, found a fraction"));
        }
        // The upper bound is exclusive because the largest qint64 has no exact double: it rounds
        // up to 2^63, which the cast cannot hold. The lower bound, -2^63, is exact and allowed.
        if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
            throw DecodingError({}, QStringLiteral("integer out of 64-bit range"));
        }
        return qint64(number);
    }
    default:
        wrongType("an integer", *this);
    }
}

bool FastValue::readBool() const {
    if (m_element.type() != element_type::BOOL) {
        wrongType("a boolean", *this);
    }
    return m_element.get_bool().value_unsafe();
}

double FastValue::readDouble() const {
    switch (m_element.type()) {
    case element_type::INT64:
        return double(m_element.get_int64().value_unsafe());
    case element_type::UINT64:
        // Integers above 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
        return double(m_element.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return m_element.get_double().value_unsafe();
    default:
        wrongType("a number", *this);
    }
}

// decodeRecord calls this first. Without it an array would be reported as missing its first
// required key, and a record with optional keys only would decode as empty.
void FastValue::requireObject() const {
    if (!is_object()) {
        wrongType("an object", *this);
    }
}

} // namespace pallix::json
