import QtQuick
import QtQuick.Controls
import Pallix

// The timeline's header: "Load earlier messages" while older messages remain on the Space.
Item {
    id: header
    // Set by the timeline once the list made this header.
    property TimelineController controller: null
    readonly property bool hasMore: header.controller !== null && header.controller.hasMore
    readonly property bool loadingOlder: header.controller !== null && header.controller.loadingOlder

    width: ListView.view ? ListView.view.width : 0
    height: header.hasMore ? olderButton.implicitHeight + 28 : 0
    visible: header.hasMore
    Button {
        id: olderButton
        anchors.centerIn: parent
        width: parent.width - 32
        enabled: !header.loadingOlder
        font.pixelSize: Theme.subheadlineSize
        font.weight: Font.Medium
        text: header.loadingOlder ? "" : "Load earlier messages"
        onClicked: header.controller.loadOlder()
        PallixSpinner {
            anchors.centerIn: parent
            height: parent.height - 8
            width: height
            running: header.loadingOlder
        }
    }
}
