import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One answer to "who can join": a card with a symbol, a title and an explanation, outlined in the
// accent colour while chosen.
AbstractButton {
    id: choice
    property string symbol
    property string title
    property string explanation
    property bool selected: false

    hoverEnabled: true
    padding: 14
    checkable: false
    Accessible.role: Accessible.RadioButton
    Accessible.name: choice.title
    Accessible.checked: choice.selected

    background: Rectangle {
        radius: 12
        color: choice.hovered && !choice.selected ? Qt.tint(Theme.palette.surface, Qt.alpha(Theme.palette.action, 0.03))
                                                  : Theme.palette.surface
        border.width: choice.selected ? 2 : 1
        border.color: choice.selected ? Theme.palette.action : Theme.palette.line
        antialiasing: true
    }
    contentItem: RowLayout {
        spacing: 12
        Symbol {
            name: choice.symbol
            size: Theme.bodySize
            font.weight: Font.DemiBold
            color: choice.selected ? Theme.palette.action : Theme.palette.secondaryText
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Text {
                text: choice.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadlineSize
                font.weight: Font.DemiBold
                color: Theme.palette.text
                Layout.fillWidth: true
            }
            Text {
                text: choice.explanation
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Symbol {
            name: choice.selected ? "checkmark.circle.fill" : "circle"
            size: Theme.title3Size
            color: choice.selected ? Theme.palette.action : Theme.palette.strongLine
            Layout.alignment: Qt.AlignTop
        }
    }
}
