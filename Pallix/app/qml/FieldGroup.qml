import QtQuick
import Pallix
import QtQuick.Controls
import QtQuick.Layouts

// A labelled input of the account forms: label above, the field below it.
ColumnLayout {
    id: group
    property string label
    property alias text: field.text
    property alias placeholder: field.placeholderText
    property alias field: field
    property bool secret: false
    property real minimumHeight: 44
    property real cornerRadius: 12
    property color fill: Theme.palette.page
    property real fillOpacity: 0.55
    property bool glow: true
    signal accepted()

    spacing: 5
    Layout.fillWidth: true

    Text {
        text: group.label
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.palette.secondaryText
    }
    PallixField {
        id: field
        objectName: "field:" + group.label
        Layout.fillWidth: true
        implicitHeight: group.minimumHeight
        leftPadding: 11
        rightPadding: 11
        cornerRadius: group.cornerRadius
        fill: Qt.alpha(group.fill, group.fillOpacity)
        ring: group.glow
        placeholderTextColor: Theme.palette.tertiaryLabel
        echoMode: group.secret ? TextInput.Password : TextInput.Normal
        Accessible.name: group.label
        onAccepted: group.accepted()
    }
}
