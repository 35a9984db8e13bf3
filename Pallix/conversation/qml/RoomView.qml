import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One open room: header, timeline and composer, and on the trailing side an inspector column
// with a thread or the room's details. Built afresh for every room.
Item {
    id: screen
    objectName: "roomView"
    required property PallixStore store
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
        threadComposerFocus.restart()
    }
    // Once the click that asked for it is handled.
    Timer {
        id: threadComposerFocus
        interval: 0
        onTriggered: {
            const panel = inspectorColumn.item as ThreadPanel
            if (panel)
                panel.focusComposer()
        }
    }
    function closeInspector() {
        inspector = ""
        threadRootID = ""
    }

    RoomScreenModel {
        id: roomModel
        store: screen.store
        roomID: screen.roomID
        active: screen.visible
        onOpenThreadRequested: rootID => screen.openThread(rootID)
    }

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
            CallRoomBar {
                Layout.fillWidth: true
                calls: Environment.calls
                roomID: screen.roomID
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

        // The panel reads the room from this loader; a new thread root gets a fresh panel.
        ViewLoader {
            id: inspectorColumn
            visible: screen.inspector !== ""
            SplitView.minimumWidth: 320
            SplitView.preferredWidth: 380
            SplitView.maximumWidth: 440
            store: screen.store
            roomID: screen.roomID
            onDismissed: screen.closeInspector()
            property string key: screen.inspector + ":" + screen.threadRootID
            onKeyChanged: {
                sourceComponent = undefined
                source = ""
                subject = screen.threadRootID
                if (screen.inspector === "thread")
                    sourceComponent = threadComponent
                else if (screen.inspector === "details")
                    // By name: the details' many views load when they first open, not with the room.
                    setSource("RoomDetailsPanel.qml", { roomID: screen.roomID, store: screen.store })
            }
        }
    }
    Connections {
        target: screen.inspector === "details" ? inspectorColumn.item : null
        ignoreUnknownSignals: true
        function onClose() { screen.closeInspector() }
    }

    Component {
        id: threadComponent
        ThreadPanel {
            readonly property ViewLoader host: parent as ViewLoader
            store: host.store
            roomID: host.roomID
            rootID: host.subject
            onClose: host.dismissed()
        }
    }

    // The channel's links and widgets: a fresh panel each time it opens. The panel is a popup in the
    // window's overlay, so it is given the room when made rather than reading it from its loader.
    Loader {
        id: contentSheet
        active: screen.showContent
        Component.onCompleted: setSource("RoomContentSheet.qml", {roomID: Qt.binding(() => screen.roomID)})
        onLoaded: (item as RoomContentSheet).open()
    }
    Connections {
        target: contentSheet.item as RoomContentSheet
        function onClosed() { screen.showContent = false }
    }
}
