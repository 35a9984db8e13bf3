import QtQuick
import QtQuick.Controls
import Pallix

// A fenced code block: always dark, its language above, a copy button, the source unwrapped in a
// sideways-scrolling area.
Rectangle {
    id: block
    property string language
    property string source

    implicitHeight: header.height + area.height
    radius: 12
    color: Theme.palette.codeBackground
    border.width: 1
    border.color: Theme.palette.codeLine
    clip: true

    CodeBlockCopier { id: copier }

    Item {
        id: header
        width: parent.width
        height: 34
        Label {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: copyButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: block.language.toLowerCase()
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: "monospace"
            font.pixelSize: 12
            color: Theme.palette.codeSecondaryText
        }
        AbstractButton {
            id: copyButton
            objectName: "copyCode"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: 26
            leftPadding: 8
            rightPadding: 8
            Accessible.name: "Copy code"
            onClicked: copier.copy(block.source)
            contentItem: Label {
                text: copier.title
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.palette.codeText
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 6
                color: Qt.rgba(Theme.palette.codeText.r, Theme.palette.codeText.g, Theme.palette.codeText.b, 0.08)
                border.width: 1
                border.color: Qt.rgba(Theme.palette.codeSecondaryText.r, Theme.palette.codeSecondaryText.g,
                                      Theme.palette.codeSecondaryText.b, 0.55)
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.palette.codeLine
        }
    }

    Flickable {
        id: area
        anchors.top: header.bottom
        width: parent.width
        height: code.implicitHeight
        contentWidth: code.implicitWidth
        contentHeight: code.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
        TextEdit {
            id: code
            objectName: "codeText"
            padding: 12
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: false
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.NoWrap
            text: block.source === "" ? " " : block.source
            font.family: "monospace"
            font.pixelSize: 13
            color: Theme.palette.codeText
            selectionColor: Theme.palette.selection
        }
    }
}
