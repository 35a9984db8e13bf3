import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A titled value that can be selected and copied as plain text.
ColumnLayout {
    id: block
    property string title
    property string value
    signal copy(string text)

    spacing: 6
    RowLayout {
        Layout.fillWidth: true
        Text {
            text: block.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
            color: Theme.palette.text
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "copyButton"
            text: "Copy"
            font.pixelSize: Theme.footnoteSize
            implicitHeight: 26
            onClicked: block.copy(block.value)
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: valueText.implicitHeight + 20
        radius: 8
        color: Theme.palette.fill
        TextEdit {
            id: valueText
            x: 10
            y: 10
            width: parent.width - 20
            text: block.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: Theme.footnoteSize
            color: Theme.palette.text
            selectionColor: Theme.palette.selection
        }
    }
}
