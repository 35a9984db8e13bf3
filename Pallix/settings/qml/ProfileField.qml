import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A labelled one-line field with a character counter. It neither counts nor cuts by itself: the
// owner passes the count and takes each edit through `edited`, then hands the kept text back as
// `value` (which may be shorter than what was typed).
ColumnLayout {
    id: field
    property string title
    property string value
    property int count: 0
    property int limit: 0
    property string placeholder
    property string error
    readonly property alias input: input
    signal edited(string text)

    spacing: 6

    onValueChanged: field.show(field.value)
    Component.onCompleted: field.show(field.value)

    // Puts the kept text into the field unless it already shows it, keeping the cursor in place.
    function show(text: string) {
        if (input.text === text)
            return
        const cursor = input.cursorPosition
        input.text = text
        input.cursorPosition = Math.min(cursor, input.length)
    }

    RowLayout {
        spacing: 0
        Layout.fillWidth: true
        Text {
            text: field.title
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.palette.text
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "counter"
            text: field.count + "/" + field.limit
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: field.count > field.limit ? Theme.palette.danger : Theme.palette.mutedText
        }
    }
    PallixField {
        id: input
        placeholderText: field.placeholder
        invalid: field.error.length > 0
        font.pixelSize: 13
        topPadding: 0
        bottomPadding: 0
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        Accessible.name: field.title
        onTextEdited: {
            field.edited(input.text)
            field.show(field.value)
        }
    }
    Text {
        objectName: "fieldError"
        visible: field.error.length > 0
        text: field.error
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.palette.danger
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
