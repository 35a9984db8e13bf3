import QtQuick
import Pallix

// A message text drawn block by block: text, code blocks and tables.
Column {
    id: markdown
    // TimelineModel's rendered blocks.
    property var blocks: []
    property real fontSize: 15

    Repeater {
        model: markdown.blocks
        delegate: Loader {
            id: block
            required property var modelData
            width: markdown.width
            sourceComponent: modelData.kind === "code" ? codeBlock
                           : modelData.kind === "table" ? tableBlock : textBlock
            Component {
                id: textBlock
                MarkdownText {
                    width: markdown.width
                    html: block.modelData.html
                    font.pixelSize: markdown.fontSize
                }
            }
            Component {
                id: codeBlock
                Item {
                    width: markdown.width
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
            Component {
                id: tableBlock
                Item {
                    width: markdown.width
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
