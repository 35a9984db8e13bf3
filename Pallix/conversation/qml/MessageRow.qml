import QtQuick
import QtQuick.Controls
import Pallix

// One row of a room's timeline or of a thread: the separators above it, then the message.
// Delegates get the row's roles (those of TimelineModel) through `model`.
// A thread summary or "Reply in thread" calls the list's openThread(messageID) when the list
// defines one, and emits openThread either way.
Item {
    id: row
    required property int index
    required property var model
    // The room the row belongs to, and the list model the row comes from.
    property string roomID
    property var listModel
    // True inside the thread panel: no thread summary, no reply action.
    property bool inThread: false

    signal openThread(string messageID)

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitWidth: 640
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width

        Item {
            visible: (row.model.dayDivider || "") !== ""
            width: parent.width
            height: visible ? 36 : 0
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                x: row.inThread ? 12 : 22
                width: parent.width - 2 * x
                height: 1
                color: Theme.palette.line
            }
            Label {
                anchors.centerIn: parent
                leftPadding: 10
                rightPadding: 10
                text: row.model.dayDivider || ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.palette.mutedText
                background: Rectangle { color: Theme.palette.timelineBackground }
            }
        }

        Item {
            visible: !!row.model.showsUnreadSeparator
            width: parent.width
            height: visible ? 28 : 0
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                x: row.inThread ? 12 : 22
                width: parent.width - 2 * x
                height: 1
                color: Theme.palette.danger
            }
            Label {
                anchors.right: parent.right
                anchors.rightMargin: row.inThread ? 12 : 22
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 8
                text: "New messages"
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.palette.danger
                background: Rectangle { color: Theme.palette.timelineBackground }
            }
        }

        MessageBubble {
            width: parent.width
            message: row.model
            roomID: row.roomID
            inThread: row.inThread
            onOpenThread: (messageID) => {
                const list = row.ListView.view
                if (list && typeof list.openThread === "function")
                    list.openThread(messageID)
                row.openThread(messageID)
            }
        }
    }
}
