import QtQuick
import QtQuick.Layouts
import Pallix

// A pipe table: a hairline grid, the header row semibold on the fill colour.
Rectangle {
    id: table
    // Rows of rendered cells, the header first.
    property var cells: []
    property int columns: 1

    implicitHeight: grid.implicitHeight + 2
    radius: 14
    color: Theme.palette.surface
    clip: true

    GridLayout {
        id: grid
        x: 1
        y: 1
        width: table.width - 2
        columns: Math.max(1, table.columns)
        rowSpacing: 0
        columnSpacing: 0

        Repeater {
            model: {
                const flat = []
                for (let r = 0; r < table.cells.length; ++r)
                    for (let c = 0; c < table.cells[r].length; ++c)
                        flat.push({ html: table.cells[r][c], header: r === 0 })
                return flat
            }
            delegate: Rectangle {
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                Layout.minimumHeight: 36
                implicitHeight: Math.max(36, cell.implicitHeight + 14)
                color: modelData.header ? Theme.palette.fill : Theme.palette.surface
                border.width: 0.5
                border.color: Theme.palette.line
                MarkdownText {
                    id: cell
                    x: 9
                    width: parent.width - 18
                    anchors.verticalCenter: parent.verticalCenter
                    html: modelData.html
                    font.pixelSize: 14
                    font.weight: modelData.header ? Font.DemiBold : Font.Normal
                }
            }
        }
    }

    // Drawn over the cells so that the grid never covers the outline.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Theme.palette.line
    }
}
