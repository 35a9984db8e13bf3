// Link previews: the Space's reply for a message's previews, the previews a card may show, the
// thumbnail address made from a preview's path, and the wait the reply's hint asks for.

#include "FuzzSupport.h"

#include "conversation/LinkPreviews.h"

using namespace pallix;

// Decodes the input as a reply and ends quietly when it is not one. A decoded reply is then tested
// three ways: the previews chosen for showing, the thumbnail address of every preview in it, shown
// or not, and the wait derived from its retry hint.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MessageLinkPreviewResponse reply;
    try {
        reply = decode<MessageLinkPreviewResponse>(fuzz::bytes(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    const QList<MessageLinkPreview> shown = visibleLinkPreviews(reply.previews);
    fuzz::check(shown.size() <= 3, "more than three previews shown");
    for (const MessageLinkPreview& preview : shown) {
        const auto url = preview.safeURL();
        // Must come before url is used: a failed check aborts, so the lines below can rely on an
        // address being there.
        fuzz::check(url.has_value(), "a shown preview without a safe address", preview.url);
        const QString scheme = url->scheme();
        fuzz::check(scheme == QLatin1String("http") || scheme == QLatin1String("https"),
                    "a preview that opens another scheme", url->toString());
        fuzz::check(url->userInfo().isEmpty() && !url->host().isEmpty(),
                    "a preview address with credentials or no host", url->toString());
    }
    const QUrl space(QStringLiteral("https://space.example/team"));
    for (const MessageLinkPreview& preview : reply.previews) {
        const auto thumbnail = linkPreviewThumbnailURL(space, QStringLiteral("m-1"), preview.thumbnail_path);
        // Having no thumbnail address is a valid answer; only an address that was made has to keep
        // the rules.
        if (thumbnail) {
            fuzz::check(thumbnail->scheme() == space.scheme() && thumbnail->host() == space.host() &&
                            thumbnail->port() == space.port(),
                        "a thumbnail off the Space's origin", thumbnail->toString());
            // The Space's own path, "/team", must stay in front of the API path.
            fuzz::check(thumbnail->path().startsWith(
                            QLatin1String("/team/api/client/v1/messages/m-1/link-previews/")),
                        "a thumbnail outside the message's previews", thumbnail->toString());
            fuzz::check(!thumbnail->hasQuery() && !thumbnail->hasFragment(), "a thumbnail with a query",
                        thumbnail->toString());
        }
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Whatever hint the reply carries, attempts 0 to 4 must give a wait from 500 to 480,000.
        const qint64 wait = pendingPreviewDelay(reply.retry_after_ms, attempt);
        fuzz::check(wait >= 500 && wait <= 60'000 * 8, "a wait outside its bounds", QString::number(wait));
    }
    return 0;
}
