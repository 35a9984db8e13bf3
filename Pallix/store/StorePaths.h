#pragma once

// Request paths and queries of the store. Built outside coroutine bodies: GCC 12 cannot keep an
// initializer list alive across a suspension.

#include "client/ApiPath.h"
#include "client/PallixClient.h"

#include <QString>

namespace pallix::storepaths {

// "/rooms/{id}" or "/rooms/{id}/{tail}", the id encoded as one segment.
inline QString room(const QString& roomID, const char* tail = nullptr) {
    QStringList segments{QStringLiteral("rooms"), roomID};
    if (tail) {
        segments.append(QString::fromLatin1(tail));
    }
    return apiPath(segments);
}

inline Query since(qint64 cursor) {
    Query query;
    query.insert(QStringLiteral("since"), QString::number(cursor));
    return query;
}

} // namespace pallix::storepaths
