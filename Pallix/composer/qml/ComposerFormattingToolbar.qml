import QtQuick
import QtQuick.Controls
import Pallix

// Bold, Italic, Underline, Code block, Link and Table, with the table size popover under Table.
Row {
    id: toolbar
    property ComposerFormatting formatting
    spacing: 2
    leftPadding: 2
    rightPadding: 2

    ComposerToolbarButton {
        objectName: "boldButton"
        label: "B"
        labelBold: true
        help: qsTr("Bold")
        active: toolbar.formatting.isBoldActive
        onClicked: toolbar.formatting.toggleInlineFormat(ComposerFormatting.Bold)
    }
    ComposerToolbarButton {
        objectName: "italicButton"
        label: "I"
        labelItalic: true
        help: qsTr("Italic")
        active: toolbar.formatting.isItalicActive
        onClicked: toolbar.formatting.toggleInlineFormat(ComposerFormatting.Italic)
    }
    ComposerToolbarButton {
        objectName: "underlineButton"
        label: "U"
        labelUnderline: true
        help: qsTr("Underline")
        active: toolbar.formatting.isUnderlineActive
        onClicked: toolbar.formatting.toggleUnderline()
    }
    ComposerToolbarButton {
        objectName: "codeBlockButton"
        symbol: "chevron.left.forwardslash.chevron.right"
        help: qsTr("Code block")
        onClicked: toolbar.formatting.insertCodeBlock()
    }
    ComposerToolbarButton {
        objectName: "linkButton"
        symbol: "link"
        help: qsTr("Link")
        onClicked: toolbar.formatting.openLinkPrompt()
    }
    ComposerToolbarButton {
        id: tableButton
        objectName: "tableButton"
        symbol: "tablecells"
        help: qsTr("Table")
        onClicked: toolbar.formatting.openTablePicker()

        PallixPopup {
            id: tablePopup
            objectName: "tablePopup"
            x: (tableButton.width - width) / 2
            gap: 8
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            onClosed: toolbar.formatting.showTablePicker = false
            background: Item {
                // The arrow points at the button, on whichever side the picker opened.
                Rectangle {
                    width: 12
                    height: 12
                    rotation: 45
                    x: (parent.width - width) / 2
                    y: tablePopup.opensAbove ? parent.height - 6 : -6
                    color: Theme.palette.surface
                    border.width: 1
                    border.color: Theme.palette.line
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: Theme.palette.surface
                    border.width: 1
                    border.color: Theme.palette.line
                }
                Rectangle {
                    width: 10
                    height: 2
                    x: (parent.width - width) / 2
                    y: tablePopup.opensAbove ? parent.height - 3 : 1
                    color: Theme.palette.surface
                }
            }
            contentItem: Loader {
                // A new picker each time, with nothing hovered.
                active: tablePopup.visible
                sourceComponent: TableSizePicker {
                    onPicked: (columns, rows) => toolbar.formatting.insertTable(columns, rows)
                }
            }
            Connections {
                target: toolbar.formatting
                function onPanelsChanged() { tablePopup.follow() }
            }
            Component.onCompleted: follow()
            function follow() {
                if (toolbar.formatting.showTablePicker && !visible)
                    open()
                else if (!toolbar.formatting.showTablePicker && visible)
                    close()
            }
        }
    }
}
