import QtQuick
import QtQuick.Controls
import Pallix

// A window-wide sheet whose content belongs to a part of the app that is not built yet.
Dialog {
    id: sheet
    property string text
    anchors.centerIn: parent
    modal: true
    standardButtons: Dialog.Close
    Label {
        text: sheet.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        width: 340
    }
}
