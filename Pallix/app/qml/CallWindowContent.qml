import QtQuick
import Pallix

// What the call window shows. Meetings fill it in; until a call runs it stays an empty page.
Item {
    readonly property var accounts: Environment.accounts

    PallixPageBackground { anchors.fill: parent }
}
