import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One person to add: an avatar (or a symbol), the name and handle, a spinner while being added.
AbstractButton {
    id: row
    property var person: null
    property string symbol
    property string title
    property string subtitle
    property bool busy: false

    implicitHeight: 44
    hoverEnabled: true
    opacity: enabled ? 1 : 0.55
    background: Rectangle {
        radius: 8
        color: row.hovered ? Theme.palette.fill : "transparent"
    }
    contentItem: RowLayout {
        spacing: 10
        AvatarView {
            visible: row.person !== null
            user: row.person
            size: 28
        }
        Symbol {
            visible: row.symbol !== ""
            name: row.symbol
            size: 18
            color: Theme.palette.secondaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.palette.text
            }
            Text {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.secondaryText
            }
        }
        BusyIndicator {
            visible: row.busy
            running: row.busy
            implicitWidth: 16
            implicitHeight: 16
        }
    }
}
