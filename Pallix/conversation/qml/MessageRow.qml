pragma ComponentBehavior: Bound
import QtQuick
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

    readonly property alias bubble: bubbleItem
    // A list builds rows a little beyond its edges; those are not on screen until it scrolls.
    readonly property bool inView: {
        const list = row.ListView.view
        return !list || (row.y + row.height > list.contentY && row.y < list.contentY + list.height)
    }

    signal openThread(string messageID)

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitWidth: 640
    implicitHeight: column.implicitHeight
    ListView.onPooled: bubbleItem.setAside()

    Column {
        id: column
        width: parent.width

        // The separators are made only for the rows that show them: most rows have neither.
        // The day divider: the date between two lines that fade out at their far ends.
        Repeater {
            model: (row.model.dayDivider || "") !== "" ? 1 : 0
            delegate: Item {
                objectName: "dayDivider"
                width: column.width
                height: 12 + dayLabel.implicitHeight + 6
                Accessible.role: Accessible.StaticText
                Accessible.name: dayLabel.text
                Row {
                    x: 24
                    y: 12
                    width: parent.width - 48
                    spacing: 12
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: (parent.width - dayLabel.implicitWidth - 2 * parent.spacing) / 2
                        height: 1
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "transparent" }
                            GradientStop { position: 0.5; color: Theme.palette.line }
                            GradientStop { position: 1; color: "transparent" }
                        }
                    }
                    Text {
                        id: dayLabel
                        text: row.model.dayDivider || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.palette.mutedText
                        Accessible.ignored: true
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: (parent.width - dayLabel.implicitWidth - 2 * parent.spacing) / 2
                        height: 1
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "transparent" }
                            GradientStop { position: 0.5; color: Theme.palette.line }
                            GradientStop { position: 1; color: "transparent" }
                        }
                    }
                }
            }
        }

        // The first unread message: a line in the accent colour, then "New messages".
        Repeater {
            model: row.model.showsUnreadSeparator ? 1 : 0
            delegate: Item {
                objectName: "unreadSeparator"
                width: column.width
                height: 10 + unreadLabel.implicitHeight + 4
                Accessible.role: Accessible.StaticText
                Accessible.name: unreadLabel.text
                Row {
                    x: 24
                    y: 10
                    width: parent.width - 48
                    spacing: 10
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - unreadLabel.implicitWidth - parent.spacing
                        height: 1
                        color: Theme.palette.action
                    }
                    Text {
                        id: unreadLabel
                        text: "New messages"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.palette.action
                        Accessible.ignored: true
                    }
                }
            }
        }

        MessageBubble {
            id: bubbleItem
            width: parent.width
            message: row.model
            roomID: row.roomID
            inThread: row.inThread
            inView: row.inView
            onOpenThread: (messageID) => {
                const list = row.ListView.view
                if (list && typeof list.openThread === "function")
                    list.openThread(messageID)
                row.openThread(messageID)
            }
        }
    }
}
