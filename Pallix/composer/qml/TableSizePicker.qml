pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallix

// A 4 by 4 grid of cells for the size of a new table: hovering lights the cells from the first
// to the one under the pointer, a click picks that size.
Item {
    id: picker
    signal picked(int columns, int rows)
    // The hovered cell as {columns, rows}, or null.
    property var hovered: null

    implicitWidth: content.implicitWidth + 28
    implicitHeight: content.implicitHeight + 28

    ColumnLayout {
        id: content
        x: 14
        y: 14
        spacing: 10
        Column {
            spacing: 4
            Repeater {
                model: 4
                Row {
                    id: gridRow
                    required property int index
                    readonly property int rowNumber: index + 1
                    spacing: 4
                    Repeater {
                        model: 4
                        Rectangle {
                            id: cell
                            required property int index
                            readonly property int column: index + 1
                            readonly property bool lit: picker.hovered !== null && column <= picker.hovered.columns
                                                        && gridRow.rowNumber <= picker.hovered.rows
                            width: 26
                            height: 20
                            radius: 3
                            color: lit ? Theme.palette.action : Theme.palette.surface
                            border.width: 1
                            border.color: lit ? Theme.palette.action : Theme.palette.strongLine
                            objectName: "tableCell" + column + "x" + gridRow.rowNumber
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("%1 by %2 table").arg(column).arg(gridRow.rowNumber)
                            Accessible.onPressAction: picker.picked(column, gridRow.rowNumber)
                            HoverHandler {
                                onHoveredChanged: {
                                    if (hovered)
                                        picker.hovered = { columns: cell.column, rows: gridRow.rowNumber }
                                    else if (picker.hovered !== null && picker.hovered.columns === cell.column
                                             && picker.hovered.rows === gridRow.rowNumber)
                                        picker.hovered = null
                                }
                            }
                            TapHandler {
                                onTapped: picker.picked(cell.column, gridRow.rowNumber)
                            }
                        }
                    }
                }
            }
        }
        Row {
            spacing: 8
            Text {
                objectName: "sizeLabel"
                text: picker.hovered === null ? qsTr("Pick a size")
                                              : picker.hovered.columns + " \u00d7 " + picker.hovered.rows
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Text {
                text: qsTr("max 4 columns")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.palette.secondaryText
            }
        }
    }
}
