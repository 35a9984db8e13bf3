pragma ComponentBehavior: Bound
import QtQuick
import Pallix

// A message text drawn block by block: text, code blocks and tables.
Column {
    id: markdown
    // TimelineModel's rendered blocks.
    property var blocks: []
    property real fontSize: 15

    // Counted rather than listed: a row that takes another message with as many blocks keeps its
    // blocks and gives them the new ones, where a new list would make every block anew.
    Repeater {
        model: markdown.blocks.length
        // One block; of its three kinds only the one it is gets made.
        delegate: Column {
            id: block
            required property int index
            // Undefined for a moment while fewer blocks replace more.
            readonly property var modelData: markdown.blocks[index] ?? {}
            readonly property string kind: modelData.kind ?? ""
            width: markdown.width

            Repeater {
                model: block.kind === "text" ? 1 : 0
                delegate: MarkdownText {
                    width: block.width
                    html: block.modelData.html
                    font.pixelSize: markdown.fontSize
                }
            }
            Repeater {
                model: block.kind === "code" ? 1 : 0
                delegate: Item {
                    width: block.width
                    implicitHeight: code.implicitHeight + 24
                    CodeBlockView {
                        id: code
                        y: 12
                        width: parent.width
                        language: block.modelData.language
                        source: block.modelData.source
                    }
                }
            }
            Repeater {
                model: block.kind === "table" ? 1 : 0
                delegate: Item {
                    width: block.width
                    implicitHeight: table.implicitHeight + 24
                    TableBlockView {
                        id: table
                        y: 12
                        width: parent.width
                        cells: block.modelData.cells
                        columns: block.modelData.columns
                    }
                }
            }
        }
    }
}
