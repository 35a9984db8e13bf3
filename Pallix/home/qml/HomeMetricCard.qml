import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One tile of the home page's row of figures: a symbol, a title and a value; leads to a page.
AbstractButton {
    id: card
    property string title
    property string value
    property string symbol
    property color tint: Theme.palette.action
    property bool badge: false

    hoverEnabled: true
    Accessible.name: card.title + ", " + card.value
    Accessible.role: Accessible.Button
    padding: 12

    background: Rectangle {
        radius: 10
        color: card.hovered ? Qt.tint(Theme.palette.surface, Qt.alpha(Theme.palette.action, 0.04)) : Theme.palette.surface
        border.width: 1
        border.color: card.hovered ? Qt.alpha(Theme.palette.action, 0.35) : Theme.palette.line
        antialiasing: true
    }
    contentItem: ColumnLayout {
        spacing: 7
        RowLayout {
            spacing: 5
            Layout.fillWidth: true
            Item {
                implicitWidth: 18
                implicitHeight: 18
                Symbol {
                    anchors.centerIn: parent
                    name: card.symbol
                    size: 16
                    font.weight: Font.DemiBold
                    color: card.tint
                }
                Rectangle {
                    visible: card.badge
                    width: 6
                    height: 6
                    radius: 3
                    x: parent.width - 4
                    y: -2
                    color: Theme.palette.action
                }
            }
            Text {
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.palette.text
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        Text {
            text: card.value
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.palette.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }
}
