import QtQuick
import QtQuick.Controls
import Pallix

// A code block of the message being written: its source in a dark card, grown from two lines to
// eight and scrolling after that, with the remove button in its corner.
Item {
    id: editor
    property string blockId
    // The source as the composer holds it; edits go out through sourceEdited.
    property string source
    signal sourceEdited(string source)
    signal removeRequested()
    readonly property alias textArea: area
    property bool ready: false
    Component.onCompleted: ready = true
    readonly property int shownLines: Math.max(2, Math.min(8, area.text.split("\n").length))

    implicitHeight: 22 * shownLines + 24
    implicitWidth: 300

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.palette.codeBackground
        border.width: 1
        border.color: Theme.palette.codeLine
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        TextArea {
            id: area
            objectName: "codeArea"
            text: editor.source
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            leftPadding: 13
            rightPadding: 40
            topPadding: 12
            bottomPadding: 12
            font.family: "monospace"
            font.pixelSize: 15
            color: Theme.palette.codeText
            selectionColor: Qt.alpha(Theme.palette.action, 0.45)
            selectedTextColor: Theme.palette.codeText
            selectByMouse: true
            background: null
            Accessible.name: qsTr("Code block")
            onTextChanged: if (editor.ready) editor.sourceEdited(text)
        }
    }

    Text {
        visible: area.text.length === 0
        x: 13
        y: 12
        text: "code"
        textFormat: Text.PlainText
        font: area.font
        color: Theme.palette.codeSecondaryText
        Accessible.ignored: true
    }

    ComposerRemoveButton {
        objectName: "removeCodeBlock"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 7
        glyphColor: Theme.palette.codeSecondaryText
        plateColor: Qt.alpha(Theme.palette.codeLine, 0.18)
        Accessible.name: qsTr("Remove code block")
        onClicked: editor.removeRequested()
    }
}
