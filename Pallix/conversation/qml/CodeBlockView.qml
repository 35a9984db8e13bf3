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
        objectName: "codeArea"
        readonly property bool overflows: contentWidth > width + 0.5
        anchors.top: header.bottom
        // Inside the frame, so that scrolled text never covers the border or the rounded corners.
        x: 1
        width: parent.width - 2
        // A line wider than the block scrolls sideways, with room for the bar under the text.
        height: code.implicitHeight + (overflows ? 8 : 0)
        contentWidth: code.implicitWidth
        contentHeight: code.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar {
            id: bar
            objectName: "codeScrollBar"
            policy: area.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            height: 10
            padding: 2
            // Clear of the rounded corners.
            leftPadding: 10
            rightPadding: 10
            contentItem: Rectangle {
                implicitHeight: 6
                radius: 3
                color: Theme.palette.codeSecondaryText
                opacity: bar.pressed ? 0.9 : bar.hovered ? 0.7 : 0.45
            }
            background: null
        }
        // Shift with the wheel scrolls sideways, as in every desktop scroll area.
        WheelHandler {
            acceptedModifiers: Qt.ShiftModifier
            enabled: area.overflows
            onWheel: (event) => {
                const delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x
                area.contentX = Math.max(0, Math.min(area.contentWidth - area.width,
                                                     area.contentX - delta / 120 * 60))
                event.accepted = true
            }
        }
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

    // The frame, over the code.
    Rectangle {
        anchors.fill: parent
        radius: block.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.palette.codeLine
    }
}
