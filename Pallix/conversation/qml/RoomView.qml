import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One open room: header, timeline and composer, and on the trailing side an inspector column
// with a thread or the room's details. Built afresh for every room.
Item {
    id: screen
    objectName: "roomView"
    required property var store
    required property string roomID
    property string spaceName
    // "" (closed), "thread" or "details".
    property string inspector: ""
    property string threadRootID: ""
    property bool showContent: false
    readonly property alias roomModel: roomModel
    readonly property alias timeline: timeline

    function openThread(messageID) {
        threadRootID = messageID
        inspector = "thread"
    }
    // The user asked to reply: the caret goes to the thread's composer.
    function replyInThread(messageID) {
        openThread(messageID)
        Qt.callLater(screen.focusThreadComposer)
    }
    function focusThreadComposer() {
        const panel = inspectorColumn.item
        if (panel && screen.inspector === "thread")
            panel.focusComposer()
    }
    function closeInspector() {
        inspector = ""
        threadRootID = ""
    }

    RoomScreenModel {
        id: roomModel
        store: screen.store
        roomID: screen.roomID
        onOpenThreadRequested: rootID => screen.openThread(rootID)
    }
    Component.onCompleted: roomModel.screenShown()

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        ColumnLayout {
            SplitView.fillWidth: true
            SplitView.minimumWidth: 360
            spacing: 0

            RoomHeader {
                Layout.fillWidth: true
                room: roomModel
                onShowContent: screen.showContent = true
                onShowDetails: screen.inspector = "details"
            }
            TimelineView {
                id: timeline
                Layout.fillWidth: true
                Layout.fillHeight: true
                store: screen.store
                roomID: screen.roomID
                spaceName: screen.spaceName
                onOpenThread: messageID => screen.replyInThread(messageID)
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: composer.implicitHeight
                color: Theme.palette.timelineBackground
                ComposerView {
                    id: composer
                    objectName: "roomComposer"
                    anchors.fill: parent
                    roomID: screen.roomID
                    parentID: ""
                }
            }
        }

        Loader {
            id: inspectorColumn
            visible: screen.inspector !== ""
            SplitView.minimumWidth: 320
            SplitView.preferredWidth: 380
            SplitView.maximumWidth: 440
            // A new thread root gets a fresh panel.
            property string key: screen.inspector + ":" + screen.threadRootID
            onKeyChanged: {
                sourceComponent = undefined
                sourceComponent = screen.inspector === "thread" ? threadComponent
                                : screen.inspector === "details" ? detailsComponent : undefined
            }
        }
    }

    Component {
        id: threadComponent
        ThreadPanel {
            store: screen.store
            roomID: screen.roomID
            rootID: screen.threadRootID
            onClose: screen.closeInspector()
        }
    }
    Component {
        id: detailsComponent
        RoomDetailsPanel {
            roomID: screen.roomID
            store: screen.store
            onClose: screen.closeInspector()
        }
    }

    // The channel's links and widgets: a fresh panel each time it opens.
    Loader {
        id: contentSheet
        active: screen.showContent
        sourceComponent: RoomContentSheet {
            roomID: screen.roomID
            onClosed: screen.showContent = false
        }
        onLoaded: item.open()
    }
}
