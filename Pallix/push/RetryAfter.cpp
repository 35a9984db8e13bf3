/*
 * Works out how long to wait before asking the gateway again, from a response's headers and body.
 * The body is parsed only when no header yields a positive number, and 900 is the last resort.
 */
#include "push/RetryAfter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace pallix {

double gatewayRetryAfterSeconds(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body) {
    constexpr double cap = 86400;
    for (const auto& [name, value] : headers) {
        if (name.toLower() != "retry-after") {
            continue;
        }
        QString text = QString::fromUtf8(value);
        // Spaces and tabs around the number are fine; a line break is not.
        while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) {
            text.remove(0, 1);
        }
        while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) {
            text.chop(1);
        }
        if (text.isEmpty() || text.contains(u'\n') || text.contains(u'\r') || text.front().isSpace() ||
            text.back().isSpace()) {
            continue;
        }
        bool ok = false;
        const double seconds = text.toDouble(&ok);
        // "120" gives 120 and "100000" is cut to 86400. Zero, a negative number or text that is no
        // number, such as an HTTP date, moves on to the next header and finally to the body.
        if (ok && seconds > 0) {
            return std::min(seconds, cap);
        }
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        return 900;
    }
    const QJsonObject object = document.object();
    QJsonValue value(QJsonValue::Undefined);
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonValue details = error.toObject().value(QStringLiteral("details"));
        if (details.isObject()) {
            value = details.toObject().value(QStringLiteral("retry_after_seconds"));
        }
    }
    // The top-level field counts only when the nested one is absent. A nested null or string is
    // not undefined, so it hides the top-level field and the result is 900.
    if (value.isUndefined()) {
        value = object.value(QStringLiteral("retry_after_seconds"));
    }
    if (value.isDouble() && value.toDouble() > 0) {
        return std::min(value.toDouble(), cap);
    }
    return 900;
}

} // namespace pallix
