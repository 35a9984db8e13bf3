/*
 * Parses bytes into a Json tree and supplies what the field tables build on: primitive readers,
 * their error type, and text equality and hashing. A reader knows only its value, so it throws
 * DecodingError with an empty path. The field, list and map readers catch it by reference, prepend
 * their own key or index and rethrow, so the path grows from the inside out.
 */
#include "model/Json.h"

#include <cmath>
#include <limits>

namespace pallix {

DecodingError::DecodingError(QString path, QString reason)
    : m_path(std::move(path))
    , m_reason(std::move(reason)) {
    refresh();
}

// For example, "id" under sender becomes "sender.id", index 3 makes it "[3].sender.id", and the
// key messages gives "messages[3].sender.id". No dot goes before a bracket.
void DecodingError::prependKey(std::string_view key) {
    const QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
    if (m_path.isEmpty()) {
        m_path = name;
    } else if (m_path.startsWith(u'[')) {
        m_path = name + m_path;
    } else {
        m_path = name + u'.' + m_path;
    }
    refresh();
}

void DecodingError::prependIndex(qsizetype index) {
    const QString step = u'[' + QString::number(index) + u']';
    // Nested lists join without a dot: index 0 before "[1]" gives "[0][1]".
    if (m_path.isEmpty() || m_path.startsWith(u'[')) {
        m_path = step + m_path;
    } else {
        m_path = step + u'.' + m_path;
    }
    refresh();
}

// Must follow each change of the path: what() returns a pointer into m_what and cannot build the
// text itself.
void DecodingError::refresh() {
    const QString text = m_path.isEmpty() ? m_reason : m_path + QStringLiteral(": ") + m_reason;
    m_what = text.toStdString();
}

namespace {

// The parser hands an integer literal beyond 64 bits over as the nearest double. Just below the
// range that double is -2^63 itself, which would read back as the smallest integer; the next double
// down keeps such a number outside the range, so reading it as an integer fails as it should.
struct IntegerRangeParser : nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    using Base::Base;

    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        // -9223372036854775809 arrives as -2^63 and is moved to -9223372036854777856, which
        // readInt refuses. A literal with a point or exponent keeps its value. The upper end needs
        // no such step, as readInt already excludes 2^63.
        if (value == -9223372036854775808.0 && text.find_first_of(".eE") == Json::string_t::npos) {
            value = std::nextafter(value, -std::numeric_limits<double>::infinity());
        }
        return Base::number_float(value, text);
    }
};

} // namespace

Json parseJson(const QByteArray& bytes) {
    Json value;
    // With false the parser records a syntax error instead of throwing its own exception, so the
    // check below can turn it into a DecodingError.
    IntegerRangeParser parser(value, false);
    const bool parsed = Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &parser);
    if (!parsed || parser.is_errored() || value.is_discarded()) {
        throw DecodingError({}, QStringLiteral("not valid JSON"));
    }
    return value;
}

namespace {

// Below U+0300 there are no combining marks and no composable sequences, so such a text is
// already in its canonical composed form.
bool isTriviallyComposed(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x300) {
            return false;
        }
    }
    return true;
}

} // namespace

bool textEqual(const QString& a, const QString& b) {
    if (a == b) {
        return true;
    }
    // Both texts must be simple to skip normalizing: "é" as U+00E9 is, but it equals "e" followed
    // by U+0301, which is not.
    if (isTriviallyComposed(a) && isTriviallyComposed(b)) {
        return false;
    }
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Texts that textEqual holds equal must hash alike, so the composed form is hashed. A trivially
// composed text is that form already, and the shortcut gives the same hash.
size_t textHash(const QString& text, size_t seed) {
    if (isTriviallyComposed(text)) {
        return json::combine(seed, qHash(text));
    }
    return json::combine(seed, qHash(text.normalized(QString::NormalizationForm_C)));
}

namespace json {

namespace {

QString typeName(const Json& value) {
    return QString::fromLatin1(value.type_name());
}

[[noreturn]] void wrongType(const char* expected, const Json& value) {
    throw DecodingError(
        {}, QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), typeName(value)));
}

} // namespace

QString readText(const Json& value) {
    if (!value.is_string()) {
        wrongType("a string", value);
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

qint64 readInt(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<Json::number_integer_t>();
    // The parser stores non-negative literals as unsigned, so an ordinary 5 comes through here.
    case Json::value_t::number_unsigned: {
        const auto number = value.get<Json::number_unsigned_t>();
        if (number > Json::number_unsigned_t(std::numeric_limits<qint64>::max())) {
            throw DecodingError({}, QStringLiteral("integer out of 64-bit range"));
        }
        return qint64(number);
    }
    case Json::value_t::number_float: {
        // A number written as 2.0 or 1e3 still holds an integral value.
        const double number = value.get<Json::number_float_t>();
        if (!std::isfinite(number) || std::trunc(number) != number) {
            throw DecodingError({}, QStringLiteral("expected an integer, found a fraction"));
        }
        // 2^63 itself is refused, since casting it to qint64 would overflow; -2^63 fits.
        if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
            throw DecodingError({}, QStringLiteral("integer out of 64-bit range"));
        }
        return qint64(number);
    }
    default:
        wrongType("an integer", value);
    }
}

bool readBool(const Json& value) {
    // Nothing is coerced: 0, 1 and "true" are refused.
    if (!value.is_boolean()) {
        wrongType("a boolean", value);
    }
    return value.get<bool>();
}

double readDouble(const Json& value) {
    if (!value.is_number()) {
        wrongType("a number", value);
    }
    return value.get<double>();
}

// The map reader relies on this before it calls it.key(), which nlohmann permits for objects only.
void requireObject(const Json& value) {
    if (!value.is_object()) {
        wrongType("an object", value);
    }
}

} // namespace json
} // namespace pallix
