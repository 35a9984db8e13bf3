/*
 * Builds request paths from untrusted text in two ways. pathSegment encodes one value completely
 * and apiPath joins such values, while encodePathText repairs a whole path, leaving slashes and
 * existing escapes alone.
 */
#include "client/ApiPath.h"

#include "client/ApiError.h"

#include <QUrl>

namespace pallix {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986 pchar plus "/", without "%".
bool isPathChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("-._~!$&'()*+,;=:@/").contains(c);
}

} // namespace

QString pathSegment(const QString& value) {
    // Trimming serves only this test; a value with outer spaces is encoded as given, so " a"
    // becomes "%20a".
    if (value.trimmed().isEmpty()) {
        throw PallixAPIError::invalidInput(QStringLiteral("That value is empty."));
    }
    // Percent-encoding leaves dots as they are, so these two would act as directory steps in the
    // path.
    if (value == QLatin1String(".") || value == QLatin1String("..")) {
        throw PallixAPIError::invalidInput(QStringLiteral("That value is not valid."));
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString apiPath(const QStringList& segments) {
    QString path;
    for (const QString& segment : segments) {
        path += u'/' + pathSegment(segment);
    }
    return path;
}

QString encodePathText(const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // Keeps "%2F" from becoming "%252F", while the lone "%" in "100%" becomes "%25". The bound
        // comes first so that both digits exist before they are read.
        if (c == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2])) {
            out += c;
        } else if (c != '%' && isPathChar(c)) {
            out += c;
        } else {
            static const char digits[] = "0123456789ABCDEF";
            // char may be signed, and a negative value would index outside digits. "é" is the
            // bytes C3 A9 and gives "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return QString::fromLatin1(out);
}

} // namespace pallix
