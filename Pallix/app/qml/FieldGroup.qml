import QtQuick
import Pallix
import QtQuick.Controls
import QtQuick.Layouts

// A labelled input of the account forms: label above, the field in a rounded frame whose outline
// and glow follow the focus.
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
    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(group.minimumHeight, field.implicitHeight)

        Rectangle {
            anchors.fill: parent
            anchors.margins: -4
            radius: group.cornerRadius + 4
            color: "transparent"
            border.width: 4
            border.color: Qt.alpha(Theme.palette.action, field.activeFocus && group.glow ? 0.12 : 0)
        }
        Rectangle {
            anchors.fill: parent
            radius: group.cornerRadius
            color: Qt.alpha(group.fill, group.fillOpacity)
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.palette.action : Theme.palette.line
        }
        TextField {
            id: field
            objectName: "field:" + group.label
            anchors.fill: parent
            leftPadding: 11
            rightPadding: 11
            font.pixelSize: Theme.bodySize
            color: Theme.palette.text
            placeholderTextColor: Theme.palette.tertiaryLabel
            selectionColor: Theme.palette.selection
            selectedTextColor: Theme.palette.text
            echoMode: group.secret ? TextInput.Password : TextInput.Normal
            verticalAlignment: TextInput.AlignVCenter
            background: null
            Accessible.name: group.label
            onAccepted: group.accepted()
        }
    }
}
