import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One channel of the directory: its title and topic open it when the user belongs to it; a
// channel they do not belong to has Join instead of "Joined".
PallixPanel {
    id: row
    required property string roomID
    required property string title
    required property string topic
    required property bool isMember
    required property string memberCountText
    required property bool joining
    required property bool joinDisabled
    required property string symbol
    signal openRequested()
    signal joinRequested()

    implicitHeight: content.implicitHeight + 28

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        AbstractButton {
            id: openButton
            objectName: "channelOpen." + row.roomID
            enabled: row.isMember
            hoverEnabled: true
            Layout.fillWidth: true
            Accessible.name: row.title
            Accessible.role: Accessible.Button
            onClicked: row.openRequested()
            contentItem: RowLayout {
                spacing: 12
                Symbol {
                    objectName: "channelSymbol." + row.roomID
                    name: row.symbol
                    size: Theme.bodySize + 2
                    font.weight: Font.DemiBold
                    color: Theme.palette.mutedText
                    Layout.preferredWidth: 22
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        text: row.title
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: openButton.hovered && row.isMember ? Theme.palette.action : Theme.palette.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Text {
                        visible: row.topic.length > 0
                        text: row.topic
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnoteSize
                        color: Theme.palette.secondaryText
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        Layout.fillWidth: true
                    }
                }
                Item { Layout.minimumWidth: 8 }
            }
        }

        ColumnLayout {
            spacing: 4
            Layout.alignment: Qt.AlignVCenter
            RowLayout {
                visible: row.isMember
                spacing: 4
                Layout.alignment: Qt.AlignRight
                Symbol {
                    name: "checkmark"
                    size: Theme.footnoteSize
                    color: Theme.palette.successText
                }
                Text {
                    text: "Joined"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnoteSize
                    font.weight: Font.Medium
                    color: Theme.palette.successText
                }
            }
            AbstractButton {
                id: joinButton
                objectName: "channelJoin." + row.roomID
                visible: !row.isMember
                enabled: !row.joining && !row.joinDisabled
                hoverEnabled: true
                leftPadding: 16
                rightPadding: 16
                implicitHeight: 36
                Layout.alignment: Qt.AlignRight
                Accessible.name: joinLabel.text
                Accessible.role: Accessible.Button
                onClicked: row.joinRequested()
                background: Rectangle {
                    radius: height / 2
                    color: Theme.palette.action
                    opacity: joinButton.enabled ? (joinButton.down ? 0.82 : 1) : 0.45
                    antialiasing: true
                }
                contentItem: Text {
                    id: joinLabel
                    text: row.joining ? "Joining\u2026" : "Join"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadlineSize
                    font.weight: Font.DemiBold
                    color: Theme.palette.onAction
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Text {
                text: row.memberCountText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.palette.mutedText
                Layout.alignment: Qt.AlignRight
            }
        }
    }
}
