import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One shared link: a tile, the title (a link to the address when it may be opened, with its host
// below), the description, and Edit and Remove for managers.
PallixPanel {
    id: card
    required property var item
    required property bool canManage
    signal openLink(string url)
    signal edit()
    signal remove()

    implicitHeight: row.implicitHeight + 32

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        ContentIconTile {
            symbol: "link"
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            AbstractButton {
                id: titleLink
                Layout.fillWidth: true
                implicitHeight: titleRow.implicitHeight
                enabled: card.item.openable
                hoverEnabled: true
                Accessible.name: card.item.title
                Accessible.role: card.item.openable ? Accessible.Link : Accessible.StaticText
                onClicked: card.openLink(card.item.url)
                HoverHandler { cursorShape: titleLink.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
                contentItem: RowLayout {
                    id: titleRow
                    spacing: 6
                    Text {
                        text: card.item.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.headlineSize
                        font.weight: Font.DemiBold
                        font.underline: titleLink.hovered
                        color: card.item.openable ? Theme.palette.action : Theme.palette.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Symbol {
                        visible: card.item.openable
                        name: "arrow.up.right"
                        size: 13
                        color: Theme.palette.action
                    }
                }
            }
            Text {
                visible: card.item.openable
                text: card.item.host
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.mutedText
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                visible: card.item.description.length > 0
                text: card.item.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySize - 1
                color: Theme.palette.mutedText
                Layout.fillWidth: true
            }
            RowLayout {
                visible: card.canManage
                spacing: 16
                Layout.topMargin: 6
                PallixTextButton {
                    text: "Edit"
                    onClicked: card.edit()
                }
                PallixTextButton {
                    text: "Remove"
                    destructive: true
                    onClicked: card.remove()
                }
            }
        }
    }
}
