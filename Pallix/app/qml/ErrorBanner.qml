import QtQuick
import Pallix
import QtQuick.Layouts

// The red banner of the account forms.
Rectangle {
    id: banner
    property string text
    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: Qt.alpha(Theme.palette.error, 0.09)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        Symbol {
            name: "exclamationmark.circle"
            size: 15
            color: Theme.palette.error
            Layout.alignment: Qt.AlignTop
        }
        Text {
            text: banner.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.palette.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
