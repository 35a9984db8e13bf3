#pragma once

#include <QString>
#include <QStringList>

namespace pallix {

// Every id, code, emoji or name that goes into a request path passes through here, so it always
// stays one path segment: "/", "?", "#" and "%" are encoded, and ".", ".." and blank values are
// refused with a PallixAPIError (status 0, "invalid_request") before anything is sent.
QString pathSegment(const QString& value);

// "/" followed by the segments, each encoded with pathSegment: apiPath({"rooms", id, "members"}).
QString apiPath(const QStringList& segments);

// Percent-encodes what a URL path cannot hold ("?", "#", spaces, non-ASCII, a "%" that starts no
// escape), keeping the escapes that pathSegment made.
QString encodePathText(const QString& path);

} // namespace pallix
