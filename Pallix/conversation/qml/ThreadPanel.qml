import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One thread in the room screen's inspector: header with the reply count, the root, a line with
// the count, the replies, the load state, and a composer that posts into the thread. The room
// screen makes a new panel for each thread.
Rectangle {
    id: panel
    objectName: "threadPanel"
    required property PallixStore store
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
        active: panel.visible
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

    function focusComposer() {
        composer.editor.edit.forceActiveFocus()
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

        MessageList {
            id: list
            roomID: panel.roomID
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

            header: ThreadHeader {}
            Binding {
                target: list.headerItem
                property: "controller"
                value: controller
            }

            delegate: MessageRow {
                roomID: (ListView.view as MessageList).roomID
                inThread: true
            }

            footer: ThreadFooter {}
            Binding {
                target: list.footerItem
                property: "controller"
                value: controller
            }
        }

        ComposerView {
            id: composer
            Layout.fillWidth: true
            roomID: panel.roomID
            parentID: panel.rootID
        }
    }
}
