import QtQuick
import Pallix

// What the call window shows: the active call, or an empty state. It keeps the call marked as
// popped out while it shows it, and closes itself when the call ends.
Item {
    id: content
    required property CallManager calls
    readonly property alias model: windowModel
    // The active call's id as last seen; a change to none closes the window.
    property string shownCallID: ""
    signal closeRequested()

    implicitWidth: 860
    implicitHeight: 620

    CallOverlayModel {
        id: windowModel
        calls: content.calls
        onChanged: {
            if (windowModel.activeCallID === "" && content.shownCallID !== "")
                content.closeRequested()
            content.shownCallID = windowModel.activeCallID
        }
    }
    Component.onCompleted: {
        shownCallID = windowModel.activeCallID
        windowModel.windowShown()
    }

    CallAnnouncementRegion {
        calls: content.calls
        speaks: !!content.calls && content.calls.poppedOut
    }
    InCallView {
        objectName: "inCallView"
        anchors.fill: parent
        visible: windowModel.activeCallID !== ""
        calls: content.calls
    }
    Item {
        anchors.fill: parent
        visible: windowModel.activeCallID === ""
        MeetingBackdrop { anchors.fill: parent }
        Column {
            anchors.centerIn: parent
            spacing: 6
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No call"
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Start one from a channel or a direct message."
                font.pixelSize: Theme.subheadlineSize
                color: Qt.rgba(1, 1, 1, 0.65)
            }
        }
    }
}
