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

// A link of the app's own scheme, or a Space's web address of a room.
struct PallixAppLink {
    std::optional<QUrl> serverURL;
    QString roomID;
    std::optional<QString> messageID;

    // Nothing when the URL is not an app link.
    static std::optional<PallixAppLink> parse(const QString& url);
    static std::optional<PallixAppLink> parse(const QUrl& url);

    // "pallix://open?server=...&room=...&message=..." as the "Copy link" actions write it; empty
    // when the Space address is not acceptable or the room id is empty.
    static QString make(const QUrl& serverURL, const QString& roomID, const std::optional<QString>& messageID = {});

    friend bool operator==(const PallixAppLink& a, const PallixAppLink& b) {
        return a.serverURL == b.serverURL && a.roomID == b.roomID && a.messageID == b.messageID;
    }
};

// An http or https address with a host, without user, password or fragment.
bool isAcceptableSpaceURL(const QString& url);
bool isAcceptableSpaceURL(const QUrl& url);

// Same scheme, host, effective port and path (leading and trailing "/" ignored).
bool isSameSpaceURL(const QString& a, const QString& b);
bool isSameSpaceURL(const QUrl& a, const QUrl& b);

} // namespace pallix
