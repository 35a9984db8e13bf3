import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One thread in the room screen's inspector: header with the reply count, the root, a line with
// the count, the replies, the load state, and a composer that posts into the thread.
Rectangle {
    id: panel
    required property var store
    required property string roomID
    required property string rootID
    readonly property alias controller: controller
    readonly property alias list: list
    signal close()

    color: Theme.palette.timelineBackground

    ThreadController {
        id: controller
        store: panel.store
        roomID: panel.roomID
        rootID: panel.rootID
        onScrollToEndRequested: {
            list.positionViewAtEnd()
            list.contentY = Math.max(list.originY - list.topMargin,
                                     list.originY + list.contentHeight + list.bottomMargin - list.height)
            list.reportViewport()
        }
        onScrollToRowRequested: (row, align, animated) => {
            list.positionViewAtIndex(row, ListView.Center)
            list.reportViewport()
        }
    }
    Component.onCompleted: controller.panelShown()

    function focusComposer() {
        if (composer.item)
            composer.item.editor.edit.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PallixInspectorHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 10
            title: "Thread"
            subtitle: controller.replyCountText
            onClose: panel.close()
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            // Rows laid out at no size are about 0 high and the list would build every one of them,
            // so the rows come once the list first has a size (and stay through a later collapse).
            readonly property bool hasSize: width > 0 && height > 0
            property bool hadSize: false
            onHasSizeChanged: if (hasSize) hadSize = true
            Component.onCompleted: hadSize = hasSize
            model: hadSize ? controller.replies : null
            topMargin: 12
            bottomMargin: 12
            interactive: !controller.contentFits
            boundsBehavior: controller.contentFits ? Flickable.StopAtBounds : Flickable.DragAndOvershootBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            function openThread(messageID) {}
            function reportViewport() {
                controller.viewportChanged(height, contentHeight + 24, contentY + topMargin - originY + height)
            }
            onContentHeightChanged: reportViewport()
            onHeightChanged: reportViewport()
            onContentYChanged: reportViewport()
            onDraggingChanged: if (dragging) controller.scrollPhaseChanged("tracking")
            onFlickingChanged: if (flicking && !dragging) controller.scrollPhaseChanged("decelerating")
            onMovementStarted: if (!dragging) controller.scrollPhaseChanged("interacting")
            onMovementEnded: {
                reportViewport()
                controller.scrollPhaseChanged("idle")
            }

            header: Column {
                width: ListView.view ? ListView.view.width : 0
                Loader {
                    width: parent.width
                    active: Object.keys(controller.rootRow).length > 0
                    sourceComponent: MessageRow {
                        index: 0
                        model: controller.rootRow
                        roomID: panel.roomID
                        listModel: controller.replies
                        inThread: true
                    }
                }
                RowLayout {
                    x: 16
                    width: parent.width - 32
                    height: implicitHeight + 28
                    spacing: 10
                    Rectangle { implicitHeight: 1; Layout.fillWidth: true; color: Theme.palette.line }
                    Text {
                        text: controller.replyCountText
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.palette.mutedText
                    }
                    Rectangle { implicitHeight: 1; Layout.fillWidth: true; color: Theme.palette.line }
                }
            }

            delegate: MessageRow {
                roomID: panel.roomID
                listModel: controller.replies
                inThread: true
            }

            footer: Column {
                width: ListView.view ? ListView.view.width : 0
                Item {
                    width: parent.width
                    height: controller.loading ? busy.implicitHeight + 16 : 0
                    visible: controller.loading
                    BusyIndicator {
                        id: busy
                        anchors.centerIn: parent
                        running: controller.loading
                    }
                }
                Text {
                    width: parent.width
                    visible: controller.loadError.length > 0
                    text: controller.loadError
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnoteSize
                    color: Theme.palette.danger
                    wrapMode: Text.Wrap
                }
            }
        }

        Loader {
            id: composer
            Layout.fillWidth: true
            // A new thread gets a fresh composer.
            property string key: panel.roomID + ":" + panel.rootID
            onKeyChanged: { sourceComponent = undefined; sourceComponent = composerComponent }
            Component.onCompleted: sourceComponent = composerComponent
        }
        Component {
            id: composerComponent
            ComposerView {
                roomID: panel.roomID
                parentID: panel.rootID
            }
        }
    }
}
