pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One incoming webhook: name and state, secret prefix and last use, the enable switch, the rate
// menu and the actions menu. Its controls rest while a request about it runs.
Rectangle {
    id: row
    required property string webhookID
    required property string name
    required property bool enabled
    required property string detail
    required property int rate
    required property string rateText
    required property var rateChoices
    required property bool busy
    signal toggle(string webhookID, bool enabled)
    signal chooseRate(string webhookID, int rate)
    signal rotate(string webhookID)
    signal revoke(string webhookID)

    objectName: "webhookRow"
    implicitHeight: column.implicitHeight + 20
    radius: 9
    color: Qt.alpha(Theme.palette.fill, 0.5)
    border.width: 1
    border.color: Theme.palette.outline

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 7
            Text {
                Layout.fillWidth: implicitWidth > width
                Layout.maximumWidth: implicitWidth
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Rectangle {
                visible: !row.enabled
                implicitWidth: disabledBadge.implicitWidth + 12
                implicitHeight: 18
                radius: height / 2
                color: Theme.palette.fill
                Text {
                    id: disabledBadge
                    anchors.centerIn: parent
                    text: "Disabled"
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Theme.palette.mutedText
                }
            }
            Item {
                Layout.fillWidth: true
            }
            PallixIconButton {
                id: actionsButton
                objectName: "webhookActions"
                enabled: !row.busy
                implicitWidth: 26
                implicitHeight: 24
                symbol: "ellipsis"
                symbolSize: 15
                symbolWeight: Font.DemiBold
                tint: Theme.palette.secondaryText
                help: "Actions for " + row.name
                showsHelp: false
                onClicked: actionsMenu.popup(actionsButton, 0, actionsButton.height)
                PallixMenu {
                    id: actionsMenu
                    PallixMenuItem {
                        text: "Rotate secret…"
                        symbol: "arrow.clockwise"
                        onTriggered: row.rotate(row.webhookID)
                    }
                    PallixMenuSeparator {}
                    PallixMenuItem {
                        text: "Revoke…"
                        symbol: "trash"
                        destructive: true
                        onTriggered: row.revoke(row.webhookID)
                    }
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: row.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.palette.mutedText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            enabled: !row.busy
            opacity: row.busy ? 0.55 : 1

            AbstractButton {
                objectName: "webhookSwitch"
                Accessible.role: Accessible.CheckBox
                Accessible.name: row.enabled ? "Enabled" : "Disabled"
                Accessible.checked: row.enabled
                onClicked: row.toggle(row.webhookID, !row.enabled)
                background: Item {}
                contentItem: Row {
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.enabled ? "checkmark.square.fill" : "square"
                        size: 16
                        color: row.enabled ? Theme.palette.action : Theme.palette.mutedText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.enabled ? "Enabled" : "Disabled"
                        font.pixelSize: 12
                        color: Theme.palette.text
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            AbstractButton {
                id: rateButton
                objectName: "webhookRate"
                Accessible.name: "Rate limit " + row.rateText
                onClicked: rateMenu.popup(rateButton, 0, rateButton.height + 4)
                background: Item {}
                contentItem: WebhookRateMenuLabel {
                    implicitWidth: 84
                    text: row.rateText
                }
                PallixMenu {
                    id: rateMenu
                }
                Instantiator {
                    model: row.rateChoices
                    delegate: PallixMenuItem {
                        required property var modelData
                        text: modelData + " per minute"
                        symbol: modelData === row.rate ? "checkmark" : ""
                        onTriggered: row.chooseRate(row.webhookID, modelData)
                    }
                    onObjectAdded: (index, object) => rateMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => rateMenu.removeItem(object)
                }
            }
        }
    }
}
