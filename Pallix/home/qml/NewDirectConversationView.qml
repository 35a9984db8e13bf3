import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The sheet that starts a direct conversation. Searching the Space's people comes with the room
// browsing screens; until then the sheet explains itself and closes.
Item {
    id: sheet
    signal dismiss()

    implicitWidth: 520
    implicitHeight: 620

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16
        PallixInspectorHeader {
            title: "New message"
            subtitle: "Start a direct conversation"
            Layout.fillWidth: true
            onClose: sheet.dismiss()
        }
        PallixEmptyState {
            title: "Choose someone"
            subtitle: "Finding people in your Space will be possible here."
            symbol: "person.2"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
