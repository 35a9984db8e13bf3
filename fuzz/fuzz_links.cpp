// App links and the Space address rules: typed addresses, addresses a Space hands out, links of the
// app's scheme and the links of message text.

#include "FuzzSupport.h"

#include "client/ServerAddress.h"
#include "client/SpaceURL.h"
#include "common/AppLink.h"
#include "conversation/MessageText.h"

using namespace pallix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);

    const ServerAddress::Normalized typed = ServerAddress::normalize(text);
    // Both sides are bools, so the check passes when exactly one holds: an accepted address
    // carries no problem, and a refused one must name its problem.
    fuzz::check(typed.ok() != typed.problem.has_value(), "an address both accepted and refused", text);
    if (typed.ok()) {
        const QUrl& url = *typed.url;
        fuzz::check(url.userInfo().isEmpty(), "an accepted address with credentials", text);
        fuzz::check(url.scheme() == QLatin1String("https") ||
                        (url.scheme() == QLatin1String("http") && ServerAddress::isLocalNetwork(url.host())),
                    "an accepted address that is not https off the local network", url.toString());
        // Normalising must be idempotent, since a stored address may be normalised again. The
        // fully encoded form goes back in, so percent-encoded characters are not decoded on the
        // way.
        const ServerAddress::Normalized again = ServerAddress::normalize(url.toString(QUrl::FullyEncoded));
        fuzz::check(again.ok() && *again.url == url, "a normal address does not normalise to itself",
                    url.toString());
        // The raw input now plays an address handed out by the Space at url. A refusal is a valid
        // answer, so only a returned address is checked.
        if (const auto handed = ServerAddress::resolve(text, url)) {
            fuzz::check(handed->userInfo().isEmpty(), "a handed-out address with credentials", text);
        }
        // The results of these two calls are dropped: any answer is allowed, and the calls only
        // have to survive the input.
        ServerAddress::isAllowedTransferTarget(QUrl(text), url);
        isSameSpaceURL(url, QUrl(text));
    }

    isAcceptableSpaceURL(text);
    if (const auto parts = UrlParts::split(text)) {
        parts->pathComponents();
        parts->firstQueryItem(QStringLiteral("room"));
        isAcceptableSpaceURL(*parts);
    }

    if (const auto link = PallixAppLink::parse(text)) {
        fuzz::check(!link->roomID.isEmpty(), "an app link without a room", text);
        // A link may name no server. Writing one needs a server, so only links that carry one go
        // through the round trip.
        if (link->serverURL) {
            const QString made = PallixAppLink::make(*link->serverURL, link->roomID, link->messageID);
            // An empty string means make wrote no link, which is accepted; whatever it does write
            // must parse back to an equal link.
            if (!made.isEmpty()) {
                const auto again = PallixAppLink::parse(made);
                fuzz::check(again && *again == *link, "a written app link reads back different",
                            text + u'\n' + made);
            }
        }
    }

    const MessageLinkRoute route = routeMessageLink(QUrl(text));
    if (route.kind == MessageLinkRoute::Kind::External) {
        fuzz::check(isShownAsLink(route.url.toString()), "an external route to an address that may not open",
                    text);
    }
    return 0;
}
