#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pallix {

// A URL split into its parts as written, keeping the difference between an absent part and an
// empty one (an empty user, a "?" with nothing after it, a query item without "=").
struct UrlParts {
    std::optional<QString> scheme;
    std::optional<QString> host; // as written; an IPv6 literal keeps its brackets
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<int> port;
    QString path; // percent-encoded, as written
    std::optional<QString> query;
    std::optional<QString> fragment;

    // Nothing when the text is not a URL (a port that is not a number, a space in it).
    static std::optional<UrlParts> split(const QString& text);

    // Path components, percent-decoded, without the empty ones that "/" leaves.
    QStringList pathComponents() const;
    // The value of the first query item with exactly that (decoded) name. The outer optional is
    // empty when there is no such item; the inner one when the item has no "=".
    std::optional<std::optional<QString>> firstQueryItem(const QString& name) const;
    bool hasQueryItems() const { return query.has_value(); }
};

// An http or https address with a host, without user, password or fragment.
bool isAcceptableSpaceURL(const QString& url);
bool isAcceptableSpaceURL(const QUrl& url);
bool isAcceptableSpaceURL(const UrlParts& parts);

// Same scheme, host, effective port and path (leading and trailing "/" ignored).
bool isSameSpaceURL(const QString& a, const QString& b);
bool isSameSpaceURL(const QUrl& a, const QUrl& b);

} // namespace pallix
