import QtQuick
import QtQuick.Layouts
import Pallix

// A pipe table: the header row semibold on the fill colour, hairlines between the cells, all
// inside the rounded frame. Columns take the width of their content, then share what is left.
Rectangle {
    id: table
    // Rows of rendered cells, the header first.
    property var cells: []
    property int columns: 1
    readonly property int rows: cells.length

    implicitHeight: grid.implicitHeight + 2
    radius: 14
    color: Theme.palette.surface

    // The header's fill: rounded at the top only (a taller rounded shape cut at the row's foot).
    Item {
        x: 1
        y: 1
        width: table.width - 2
        height: cellRepeater.count > 0 && cellRepeater.itemAt(0) ? cellRepeater.itemAt(0).height : 0
        clip: true
        Rectangle {
            width: parent.width
            height: parent.height + 2 * table.radius
            radius: table.radius - 1
            color: Theme.palette.fill
        }
    }

    GridLayout {
        id: grid
        x: 1
        y: 1
        width: table.width - 2
        columns: Math.max(1, table.columns)
        rowSpacing: 0
        columnSpacing: 0

        Repeater {
            id: cellRepeater
            model: {
                const flat = []
                for (let r = 0; r < table.cells.length; ++r)
                    for (let c = 0; c < table.cells[r].length; ++c)
                        flat.push({ html: table.cells[r][c], row: r, column: c })
                return flat
            }
            delegate: Item {
                id: cellItem
                required property var modelData
                objectName: "tableCell"
                Layout.fillWidth: true
                Layout.preferredWidth: Math.min(360, cell.implicitWidth + 18)
                Layout.minimumWidth: 44
                Layout.fillHeight: true
                Layout.minimumHeight: 36
                implicitHeight: Math.max(36, cell.implicitHeight + 14)
                MarkdownText {
                    id: cell
                    x: 9
                    width: parent.width - 18
                    anchors.verticalCenter: parent.verticalCenter
                    html: cellItem.modelData.html
                    font.pixelSize: 14
                    font.weight: cellItem.modelData.row === 0 ? Font.DemiBold : Font.Normal
                }
                // Hairlines to the next column and the next row; the frame draws the outer edge.
                Rectangle {
                    visible: cellItem.modelData.column < table.columns - 1
                    anchors.right: parent.right
                    width: 1
                    height: parent.height
                    color: Theme.palette.line
                }
                Rectangle {
                    visible: cellItem.modelData.row < table.rows - 1
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.palette.line
                }
            }
        }
    }

    // The frame, over the cells.
    Rectangle {
        anchors.fill: parent
        radius: table.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.palette.line
    }
}
