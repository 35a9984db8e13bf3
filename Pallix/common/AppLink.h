#pragma once

#include "client/SpaceURL.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pallix {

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
    static QString make(const QUrl& serverURL, const QString& roomID,
                        const std::optional<QString>& messageID = {});

    friend bool operator==(const PallixAppLink& a, const PallixAppLink& b) {
        return a.serverURL == b.serverURL && a.roomID == b.roomID && a.messageID == b.messageID;
    }
};

} // namespace pallix
