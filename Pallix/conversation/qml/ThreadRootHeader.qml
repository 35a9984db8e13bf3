pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallix

// The thread list's header: the root message, then a line with the reply count.
Column {
    id: header
    // Set by the thread panel once the list made this header.
    property ThreadController controller: null
    property string roomID
    readonly property var rootRow: header.controller !== null ? header.controller.rootRow : ({})

    width: ListView.view ? ListView.view.width : 0

    Repeater {
        model: Object.keys(header.rootRow).length > 0 ? 1 : 0
        delegate: Item {
            width: header.width
            implicitHeight: root.implicitHeight
            MessageRow {
                id: root
                width: parent.width
                index: 0
                model: header.rootRow
                roomID: header.roomID
                listModel: header.controller.replies
                inThread: true
            }
        }
    }
    RowLayout {
        x: 16
        width: parent.width - 32
        height: implicitHeight + 28
        spacing: 10
        Rectangle { implicitHeight: 1; Layout.fillWidth: true; color: Theme.palette.line }
        Text {
            text: header.controller !== null ? header.controller.replyCountText : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.palette.mutedText
        }
        Rectangle { implicitHeight: 1; Layout.fillWidth: true; color: Theme.palette.line }
    }
}
