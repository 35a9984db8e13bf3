import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A search field with a clear button while it holds text.
Rectangle {
    id: field
    property string title
    property string text
    readonly property alias input: input

    implicitHeight: 44
    radius: 14
    color: Qt.alpha(Theme.palette.surface, 0.9)
    border.width: 1
    border.color: input.activeFocus ? Qt.alpha(Theme.palette.action, 0.6) : Theme.palette.line
    antialiasing: true

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        Symbol {
            name: "magnifyingglass"
            size: 16
            color: Theme.palette.secondaryText
        }
        TextField {
            id: input
            Layout.fillWidth: true
            placeholderText: field.title
            placeholderTextColor: Theme.palette.mutedText
            text: field.text
            color: Theme.palette.text
            font.pixelSize: 13
            // Names and topics are not words a spell checker knows.
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            selectByMouse: true
            background: null
            leftPadding: 0
            rightPadding: 0
            Accessible.name: field.title
            onTextEdited: field.text = text
        }
        PallixIconButton {
            visible: field.text.length > 0
            boxSize: 24
            symbol: "xmark.circle.fill"
            tint: Theme.palette.secondaryText
            help: "Clear search"
            showsHelp: false
            onClicked: field.text = ""
        }
    }
}
