pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A table of the message being written: one field per cell, the header row on a muted fill, the
// columns sharing the width; its shape never changes here.
Item {
    id: editor
    property string blockId
    // The cells row by row, as the composer holds them; edits go out through cellEdited.
    property var cells: []
    signal cellEdited(int row, int column, string text)
    signal removeRequested()

    implicitHeight: grid.implicitHeight
    implicitWidth: 300

    // Black at 8 %, 9 blur, 4 down.
    Rectangle {
        x: -2
        y: 3
        width: parent.width + 4
        height: parent.height + 3
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.05)
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 14
        color: Theme.palette.surface
    }
    // The header's muted band, rounded at the top only.
    Item {
        width: parent.width
        height: 44
        clip: true
        visible: editor.cells.length > 0
        Rectangle {
            width: parent.width
            height: parent.height + 14
            radius: 14
            color: Theme.palette.fill
        }
    }

    Column {
        id: grid
        width: parent.width
        Repeater {
            model: editor.cells.length
            Row {
                id: tableRow
                required property int index
                readonly property var rowCells: editor.cells[index]
                width: grid.width
                Repeater {
                    model: tableRow.rowCells.length
                    Item {
                        id: cell
                        required property int index
                        width: grid.width / tableRow.rowCells.length
                        height: 44
                        // Lines between cells only, so the card's rounded corners stay clean.
                        Rectangle {
                            visible: cell.index > 0
                            width: 0.5
                            height: parent.height
                            color: Theme.palette.line
                        }
                        Rectangle {
                            visible: tableRow.index > 0
                            width: parent.width
                            height: 0.5
                            color: Theme.palette.line
                        }
                        // The card draws the lines between cells, so a cell has no frame of its own.
                        PallixField {
                            id: field
                            objectName: "cell_" + tableRow.index + "_" + cell.index
                            width: parent.width
                            height: 44
                            leftPadding: 12
                            rightPadding: 12
                            text: tableRow.rowCells[cell.index]
                            placeholderText: tableRow.index === 0 ? qsTr("Heading") : qsTr("Type here")
                            font.pixelSize: 15
                            font.weight: tableRow.index === 0 ? Font.DemiBold : Font.Normal
                            background: null
                            onTextEdited: editor.cellEdited(tableRow.index, cell.index, text)
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Theme.palette.line
    }

    ComposerRemoveButton {
        objectName: "removeTable"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 7
        glyphColor: Theme.palette.secondaryText
        plateColor: Qt.alpha(Theme.palette.surface, 0.92)
        Accessible.name: qsTr("Remove table")
        onClicked: editor.removeRequested()
    }
}
