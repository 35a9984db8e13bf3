import QtQuick
import QtQuick.Layouts
import Pallix

// The thread's header: its root message, then a line with the reply count.
Column {
    id: header
    // Set by the thread panel once the list made this header.
    property ThreadController controller: null
    readonly property var rootRow: header.controller ? header.controller.rootRow : ({})

    width: ListView.view ? ListView.view.width : 0

    // The root row reads its row and room from this loader.
    ViewLoader {
        width: parent.width
        active: Object.keys(header.rootRow).length > 0
        subject: header.rootRow
        roomID: header.controller ? header.controller.roomID : ""
        sourceComponent: MessageRow {
            readonly property ViewLoader host: parent as ViewLoader
            index: 0
            model: host.subject
            roomID: host.roomID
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
            text: header.controller ? header.controller.replyCountText : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.palette.mutedText
        }
        Rectangle { implicitHeight: 1; Layout.fillWidth: true; color: Theme.palette.line }
    }
}
