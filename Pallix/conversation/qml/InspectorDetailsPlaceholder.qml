import QtQuick
import QtQuick.Layouts
import Pallix

// Stands in for the room's details panel until room details and members are built.
Rectangle {
    id: details
    property string title
    signal close()
    color: Theme.palette.timelineBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PallixInspectorHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 10
            title: "Details"
            subtitle: details.title
            onClose: details.close()
        }
        PallixEmptyState {
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: "Members"
            subtitle: "The members of this conversation will appear here."
            symbol: "person.2"
        }
    }
}
