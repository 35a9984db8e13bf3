#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pallix {

// Rules for Space addresses: Spaces are reached over https; plain http only on the local network;
// an address never carries a user name or password.
namespace ServerAddress {

enum class Problem { Empty, Unparseable, Credentials, Insecure, UnsupportedScheme };

struct Normalized {
    std::optional<QUrl> url;
    std::optional<Problem> problem;
    bool ok() const { return url.has_value(); }
};

// A typed address, checked and in its normal form, or why it is refused.
Normalized normalize(const QString& text);

// The address a Space hands out about itself, accepted against the Space's own (checked) address.
std::optional<QUrl> resolve(const QString& text, const QUrl& space);

// Loopback, link-local and private ranges, and names under "localhost" or ".local". Only canonical
// dotted-decimal IPv4 counts: a part with a leading zero is read as octal by resolvers.
bool isLocalNetwork(const QString& host);

// Whether an address a Space handed out for file bytes may be used: https, or http when the Space
// itself is http on the local network and the target is on the local network too.
bool isAllowedTransferTarget(const QUrl& target, const QUrl& space);

} // namespace ServerAddress

// Same scheme and host (both compared lowercased) and the same port; no default port is assumed.
bool isSameOrigin(const QUrl& a, const QUrl& b);

} // namespace pallix
