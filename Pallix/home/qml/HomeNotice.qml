import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// An inline error with a way to try again.
RowLayout {
    id: notice
    property string message
    signal retry()

    spacing: 8
    Symbol {
        name: "exclamationmark.triangle"
        size: 15
        color: Theme.palette.danger
    }
    Text {
        text: notice.message
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize
        color: Theme.palette.secondaryText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.minimumWidth: 4
    }
    AbstractButton {
        id: retryButton
        implicitWidth: retryLabel.implicitWidth + 12
        implicitHeight: 28
        Accessible.name: "Retry"
        Accessible.role: Accessible.Button
        contentItem: Text {
            id: retryLabel
            text: "Retry"
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
            color: Theme.palette.action
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: retryButton.down ? 0.6 : 1
        }
        onClicked: notice.retry()
    }
}
