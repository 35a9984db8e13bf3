import QtQuick
import QtQuick.Controls
import Pallix

// The composer's text editor: the placeholder, the rich text in a flickable that grows with its
// lines up to eight and then scrolls, and the hidden letter that measures one line.
Item {
    id: root
    property ComposerModel model
    property string placeholderText: qsTr("Write a message")
    property real pointSize: 15
    // Shown only while the text has no characters at all and there are no blocks.
    property bool showsPlaceholder: model ? (model.isDraftEmpty && model.formatting.embeddedBlocks.count === 0) : true
    readonly property alias edit: edit
    readonly property alias flickable: flick

    // Heights taken from layout: one line of the editor font, and the wrapped text.
    readonly property real singleLineHeight: probe.height
    readonly property real draftHeight: edit.contentHeight
    // 1 + the line breaks typed into the text.
    readonly property int textLineCount: {
        const matches = edit.text.match(/[\n\r\u000b\f\u0085\u2028\u2029]/g)
        return 1 + (matches ? matches.length : 0)
    }
    readonly property int visualLineCount: (singleLineHeight > 0 && draftHeight > 0)
                                           ? Math.max(1, Math.round(draftHeight / singleLineHeight)) : 1
    readonly property real lineHeight: singleLineHeight > 0 ? singleLineHeight : pointSize + 6
    readonly property real editorHeight: {
        const measured = draftHeight > 0 ? draftHeight : lineHeight
        let h = Math.max(measured, lineHeight * textLineCount, lineHeight)
        h = Math.min(h, 8 * lineHeight)
        return Math.max(Math.ceil(h), 30)
    }
    readonly property bool scrolls: visualLineCount >= 8 || textLineCount >= 8

    implicitHeight: Math.max(30, editorHeight)
    implicitWidth: 200

    // The measuring letter: laid out, never drawn.
    Text {
        id: probe
        text: "M"
        font: edit.font
        visible: false
        Accessible.ignored: true
    }

    Text {
        id: placeholder
        visible: root.showsPlaceholder
        x: 5
        width: parent.width - 10
        text: root.placeholderText
        textFormat: Text.PlainText
        font: edit.font
        color: Theme.palette.secondaryText
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    Flickable {
        id: flick
        anchors.fill: parent
        height: root.editorHeight
        contentWidth: width
        contentHeight: edit.contentHeight
        interactive: root.scrolls
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: root.scrolls ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        function ensureVisible(r) {
            if (contentY >= r.y)
                contentY = r.y
            else if (contentY + height <= r.y + r.height)
                contentY = r.y + r.height - height
        }

        TextEdit {
            id: edit
            width: flick.width
            height: Math.max(contentHeight, flick.height)
            leftPadding: 5
            rightPadding: 5
            // Typed and pasted text arrives plain; formats come only from the composer's own tools.
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            persistentSelection: true
            font.pixelSize: root.pointSize
            color: Theme.palette.text
            selectionColor: Qt.alpha(Theme.palette.action, 0.3)
            selectedTextColor: Theme.palette.text
            Accessible.name: root.placeholderText
            Accessible.role: Accessible.EditableText

            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
            onCursorPositionChanged: root.reportSelection()
            onSelectionStartChanged: root.reportSelection()
            onSelectionEndChanged: root.reportSelection()
            onActiveFocusChanged: if (root.model) root.model.isFocused = activeFocus

            Keys.onPressed: (event) => {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && root.model)
                    event.accepted = root.model.completion.handleReturnKey(event.modifiers)
            }
        }
    }

    function reportSelection() {
        if (model)
            model.setSelection(edit.selectionStart, edit.selectionEnd, edit.cursorPosition)
    }

    Binding {
        target: root.model
        property: "textDocument"
        value: edit.textDocument
        when: root.model !== null
        restoreMode: Binding.RestoreNone
    }

    Connections {
        target: root.model
        // Edits made by the composer move the caret and selection; follow them.
        function onSelectionChanged() {
            const m = root.model
            if (edit.selectionStart === m.selectionStart && edit.selectionEnd === m.selectionEnd
                    && edit.cursorPosition === m.cursorPosition)
                return
            if (m.selectionStart !== m.selectionEnd && m.cursorPosition === m.selectionStart)
                edit.select(m.selectionEnd, m.selectionStart)
            else
                edit.select(m.selectionStart, m.selectionEnd)
        }
        function onFocusRequested(focused) {
            if (focused)
                edit.forceActiveFocus()
            else
                edit.focus = false
        }
    }
}
