import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The connection line above the composer: offline content, reconnecting, or a failed sync with Retry.
Rectangle {
    id: line
    property string text
    property bool showsRetry: false
    signal retryRequested()

    implicitHeight: row.implicitHeight + 18
    color: Theme.palette.fill
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: row
        x: 12
        width: parent.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        BusyIndicator {
            running: line.visible
            implicitWidth: 16
            implicitHeight: 16
            padding: 0
        }
        Text {
            text: line.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.palette.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        PallixTextButton {
            objectName: "retrySyncButton"
            focusPolicy: Qt.NoFocus
            visible: line.showsRetry
            text: qsTr("Retry")
            font.weight: Font.DemiBold
            onClicked: line.retryRequested()
        }
    }
}
