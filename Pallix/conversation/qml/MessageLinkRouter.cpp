/*
 * Sends an activated link to the shell, the system or nowhere, by the kind routeMessageLink()
 * finds, and returns a word for the outcome.
 */
#include "MessageLinkRouter.h"

#include "conversation/MessageText.h"
#include "store/AppShell.h"
#include "store/Store.h"

#include <QDesktopServices>
#include <QQmlEngine>

namespace pallix {

MessageLinkRouter* MessageLinkRouter::create(QQmlEngine*, QJSEngine*) {
    return new MessageLinkRouter();
}

QString MessageLinkRouter::open(const QString& address, AppShell* shell) {
    // StrictMode makes a malformed address an invalid URL instead of repairing it.
    const MessageLinkRoute route = routeMessageLink(QUrl(address, QUrl::StrictMode));
    switch (route.kind) {
    case MessageLinkRoute::Kind::Channel:
        // The store gets a link rebuilt from the room ID, not the address as written; if it
        // declines, the result is "ignored".
        if (shell && shell->store()->openChannelLink(PallixStore::channelLink(route.roomID))) {
            return QStringLiteral("channel");
        }
        return QStringLiteral("ignored");
    case MessageLinkRoute::Kind::App:
        if (shell) {
            shell->openAppLink(route.url.toString(QUrl::FullyEncoded));
        }
        return QStringLiteral("app");
    case MessageLinkRoute::Kind::External:
        QDesktopServices::openUrl(route.url);
        return QStringLiteral("external");
    case MessageLinkRoute::Kind::Ignore:
        break;
    }
    return QStringLiteral("ignored");
}

} // namespace pallix
