import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// An inline error on a card, with a way to try again.
Rectangle {
    id: notice
    objectName: "homeNotice"
    property string message
    readonly property alias retryButton: retryButton
    signal retry()

    implicitHeight: row.implicitHeight + 28
    implicitWidth: row.implicitWidth + 28
    radius: 16
    color: Theme.palette.surface
    border.width: 1
    border.color: Theme.palette.line
    antialiasing: true

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10
        Symbol {
            name: "exclamationmark.triangle"
            size: 15
            color: Theme.palette.danger
            Layout.alignment: Qt.AlignTop
        }
        Text {
            text: notice.message
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadlineSize
            color: Theme.palette.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
        }
        Item { Layout.minimumWidth: 4 }
        AbstractButton {
            id: retryButton
            implicitWidth: retryLabel.implicitWidth
            implicitHeight: retryLabel.implicitHeight
            Layout.alignment: Qt.AlignTop
            Accessible.name: "Retry"
            Accessible.role: Accessible.Button
            contentItem: Text {
                id: retryLabel
                text: "Retry"
                font.pixelSize: Theme.subheadlineSize
                font.weight: Font.DemiBold
                color: Theme.palette.action
                opacity: retryButton.down ? 0.6 : 1
            }
            onClicked: notice.retry()
        }
    }
}
