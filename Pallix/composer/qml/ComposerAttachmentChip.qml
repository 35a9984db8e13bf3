import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One attachment chip: its state icon, name and size (or error), and its remove button.
Rectangle {
    id: chip
    // Named apart from the model's roles: a delegate that declared a role under the same name would
    // hide these and the chip would show nothing.
    property string chipId
    property string fileName
    property string sizeText
    property bool uploading
    property bool failed
    property string errorText
    signal removeRequested()

    implicitWidth: row.implicitWidth + 15
    implicitHeight: row.implicitHeight + 12
    radius: 10
    color: Theme.palette.fill

    RowLayout {
        id: row
        x: 10
        y: 6
        spacing: 7
        Item {
            implicitWidth: 16
            implicitHeight: 16
            BusyIndicator {
                anchors.centerIn: parent
                visible: chip.uploading
                running: visible
                width: 18
                height: 18
                padding: 0
            }
            Symbol {
                anchors.centerIn: parent
                visible: !chip.uploading
                name: chip.failed ? "exclamationmark.circle.fill" : "doc.fill"
                size: 16
                color: chip.failed ? Theme.palette.error : Theme.palette.action
            }
        }
        ColumnLayout {
            spacing: 1
            Text {
                objectName: "chipName"
                text: chip.fileName
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.palette.text
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.maximumWidth: 220
            }
            Text {
                objectName: "chipDetail"
                text: chip.failed ? chip.errorText : chip.sizeText
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: chip.failed ? Theme.palette.error : Theme.palette.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.maximumWidth: 220
            }
        }
        ComposerRemoveButton {
            objectName: "removeChip"
            glyphSize: 10
            Accessible.name: qsTr("Remove ") + chip.fileName
            onClicked: chip.removeRequested()
        }
    }
}
