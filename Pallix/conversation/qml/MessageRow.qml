import QtQuick
import QtQuick.Controls
import Pallix

// One row of a room's timeline or of a thread: the separators above it, then the message.
// Delegates get the row's roles (those of TimelineModel) through `model`.
Item {
    id: row
    required property int index
    required property var model
    // The room the row belongs to, and the list model the row comes from.
    property string roomID
    property var listModel
    // True inside the thread panel: no thread summary, no reply action.
    property bool inThread: false

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: label.implicitHeight + 8

    Label {
        id: label
        x: 16
        width: parent.width - 32
        text: row.model.senderName + ": " + row.model.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
