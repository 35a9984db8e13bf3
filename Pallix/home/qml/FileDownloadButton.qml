import QtQuick
import QtQuick.Controls
import Pallix

// Downloads one file; one download at a time, none while the save dialog is up.
AbstractButton {
    id: button
    required property OverviewFeed feed
    required property string attachmentID
    required property string filename
    readonly property bool downloading: feed.downloadingID === attachmentID

    implicitWidth: 32
    implicitHeight: 36
    enabled: feed.downloadingID.length === 0 && !feed.showDownloadPicker
    hoverEnabled: true
    Accessible.name: "Download " + filename
    Accessible.role: Accessible.Button
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: Accessible.name
    background: Rectangle {
        radius: 8
        color: button.hovered && button.enabled ? Qt.alpha(Theme.palette.action, 0.08) : "transparent"
    }
    contentItem: Item {
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.downloading
            running: visible
            implicitWidth: 18
            implicitHeight: 18
        }
        Symbol {
            anchors.centerIn: parent
            visible: !button.downloading
            name: "arrow.down.to.line"
            size: 16
            color: Theme.palette.action
            opacity: button.enabled ? 1 : 0.4
        }
    }
    onClicked: feed.download(attachmentID)
}
