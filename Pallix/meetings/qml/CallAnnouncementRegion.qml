import QtQuick
import Pallix

// Says the meeting's changes ("Ana joined", "Bob left", "… is sharing") to a screen reader: an
// accessible notification that shows again with each sentence, which AT-SPI reports as a
// notification becoming visible and readers speak. It takes no room and draws nothing.
Item {
    id: region
    objectName: "callAnnouncement"
    required property var calls
    // Only the window that shows the call speaks, so a sentence is heard once.
    property bool speaks: true
    property string sentence: ""

    width: 1
    height: 1
    visible: false
    Accessible.role: Accessible.Notification
    Accessible.name: sentence

    Connections {
        target: region.calls ? region.calls.announcer : null
        function onAnnounced(text) {
            if (!region.speaks)
                return
            region.visible = false
            region.sentence = text
            region.visible = true
        }
    }
}
