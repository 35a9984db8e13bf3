#include "MessageLinkRouter.h"

#include "Environment.h"
#include "conversation/MessageText.h"

#include <QDesktopServices>
#include <QQmlEngine>

namespace pallix {

MessageLinkRouter* MessageLinkRouter::create(QQmlEngine*, QJSEngine*) {
    return new MessageLinkRouter();
}

QString MessageLinkRouter::open(const QString& address) {
    const MessageLinkRoute route = routeMessageLink(QUrl(address, QUrl::StrictMode));
    Environment* environment = Environment::instance();
    switch (route.kind) {
    case MessageLinkRoute::Kind::Channel:
        if (environment && environment->store()->openChannelLink(PallixStore::channelLink(route.roomID))) {
            return QStringLiteral("channel");
        }
        return QStringLiteral("ignored");
    case MessageLinkRoute::Kind::App:
        if (environment) {
            environment->root()->openURL(route.url.toString(QUrl::FullyEncoded));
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
