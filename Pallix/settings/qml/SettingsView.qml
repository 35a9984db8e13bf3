pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The settings window of the signed-in account: a header with Close, the section picker (General,
// Security, Notifications) and the page of the selected section. Every opening builds a new one,
// so it always opens on General.
Item {
    id: view
    objectName: "settingsView"
    property AccountStore accounts: Environment.accounts
    property PallixStore store: Environment.store
    property var push: Environment.push
    readonly property alias model: settings
    signal dismiss()

    implicitWidth: 580
    implicitHeight: 560

    SettingsModel {
        id: settings
        accounts: view.accounts
        store: view.store
        push: view.push
    }
    // The permission as it is now, each time the window opens; the model follows the app's later
    // returns to the front itself.
    Component.onCompleted: settings.refreshPermission()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 18
            Layout.bottomMargin: 14
            spacing: 16

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 3
                Text {
                    text: "Settings"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: Theme.palette.text
                    Accessible.role: Accessible.Heading
                }
                Text {
                    text: "Personal preferences for this account."
                    font.pixelSize: 12
                    color: Theme.palette.mutedText
                }
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
            PallixIconButton {
                id: closeButton
                objectName: "settingsClose"
                Layout.alignment: Qt.AlignTop
                round: true
                plate: Theme.palette.canvas
                boxSize: 28
                symbol: "xmark"
                symbolSize: 14
                symbolWeight: Font.DemiBold
                tint: Theme.palette.mutedText
                help: "Close"
                onClicked: view.dismiss()
            }
        }

        // Section picker: a translucent capsule holding the three sections, sharing its width.
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 14
            implicitHeight: 38
            radius: height / 2
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0.12, 0.2, 0.3, 0.045)
            border.width: 1
            border.color: Qt.alpha(Theme.palette.line, 0.9)
            antialiasing: true

            RowLayout {
                anchors.fill: parent
                anchors.margins: 4
                spacing: 4
                Repeater {
                    model: settings.sections
                    delegate: SettingsSectionButton {
                        required property string modelData
                        objectName: "settingsSection:" + modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.fillHeight: true
                        text: settings.sectionTitle(modelData)
                        symbol: settings.sectionSymbol(modelData)
                        selected: settings.macSelection === modelData
                        onClicked: settings.macSelection = modelData
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }

        // Page
        ScrollView {
            id: scroller
            objectName: "settingsPage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            // The sheet's lower corners stay round under the page.
            background: Item {
                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: Theme.palette.canvas
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    height: 20
                    color: Theme.palette.canvas
                }
            }

            // The selected section's page; the others are hidden.
            Item {
                id: pages
                width: scroller.availableWidth
                implicitHeight: Math.max(generalPage.visible ? generalPage.implicitHeight : 0,
                                         securityPage.visible ? securityPage.implicitHeight : 0,
                                         notificationsPage.visible ? notificationsPage.implicitHeight : 0)

                SettingsPage {
                    id: generalPage
                    width: parent.width
                    visible: settings.macSelection === "general"
                    objectName: "settingsGeneral"
                    title: settings.pageTitle
                    subtitle: settings.pageSubtitle

                    SettingsPanel {
                        title: "Appearance"
                        systemImage: "circle.lefthalf.filled"

                        PallixAppearancePicker {
                            objectName: "appearancePicker"
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            Layout.bottomMargin: 6
                            selection: Theme.appearance
                            // Written at once; the whole app follows the stored key.
                            onPicked: value => Theme.appearance = value
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "System follows the desktop. The choice is saved on this computer."
                            font.pixelSize: Theme.footnoteSize
                            color: Theme.palette.mutedText
                            wrapMode: Text.WordWrap
                        }
                    }
                    SettingsPanel {
                        title: "Downloaded messages"
                        systemImage: "internaldrive"

                        Text {
                            Layout.fillWidth: true
                            text: "Recent conversations are stored encrypted on this computer for offline reading."
                            font.pixelSize: 13
                            color: Theme.palette.mutedText
                            wrapMode: Text.WordWrap
                        }
                        RowLayout {
                            spacing: 10
                            SettingsButton {
                                objectName: "clearCacheButton"
                                text: settings.cacheCleared ? "Downloaded cache cleared" : "Clear downloaded cache"
                                enabled: !settings.cacheClearing
                                onClicked: settings.clearDownloadedCache()
                            }
                            PallixSpinner {
                                running: settings.cacheClearing
                                implicitWidth: 16
                                implicitHeight: 16
                            }
                        }
                        Text {
                            objectName: "clearCacheError"
                            Layout.fillWidth: true
                            visible: settings.cacheError.length > 0
                            text: settings.cacheError
                            font.pixelSize: Theme.subheadlineSize
                            color: Theme.palette.danger
                            wrapMode: Text.WordWrap
                        }
                    }
                }
                SettingsPage {
                    id: securityPage
                    width: parent.width
                    visible: settings.macSelection === "security"
                    objectName: "settingsSecurity"
                    title: settings.pageTitle
                    subtitle: settings.pageSubtitle

                    SettingsPanel {
                        title: "Two-factor authentication"
                        systemImage: "lock.shield"

                        // The two-factor setup keeps its own state, as long as the window lives.
                        Loader {
                            objectName: "twoFactorContent"
                            Layout.fillWidth: true
                            source: "TwoFactorSettingsContent.qml"
                        }
                    }
                }
                SettingsPage {
                    id: notificationsPage
                    width: parent.width
                    visible: settings.macSelection === "notifications"
                    objectName: "settingsNotifications"
                    title: settings.pageTitle
                    subtitle: settings.pageSubtitle

                    SettingsPanel {
                        title: "Notify me about"
                        systemImage: "bell"

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            Text {
                                text: "Activity"
                                font.pixelSize: 13
                                color: Theme.palette.text
                            }
                            Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
                            SettingsMenuPicker {
                                objectName: "preferencePicker"
                                Accessible.name: "Activity"
                                labels: settings.preferenceLabels
                                currentIndex: settings.preferenceIndex
                                onPicked: index => settings.choosePreferenceAt(index)
                            }
                        }
                        RowLayout {
                            objectName: "preferenceError"
                            Layout.fillWidth: true
                            visible: settings.preferenceError.length > 0
                            spacing: 6
                            Symbol {
                                Layout.alignment: Qt.AlignTop
                                name: "exclamationmark.circle"
                                size: 15
                                color: Theme.palette.danger
                            }
                            Text {
                                Layout.fillWidth: true
                                text: settings.preferenceError
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadlineSize
                                color: Theme.palette.danger
                                wrapMode: Text.WordWrap
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "Applies to your account in this Space, across devices."
                            font.pixelSize: Theme.footnoteSize
                            color: Theme.palette.mutedText
                            wrapMode: Text.WordWrap
                        }
                    }
                    SettingsPanel {
                        title: "Notification details"
                        systemImage: "text.bubble"

                        PushDetailSettings {
                            Layout.fillWidth: true
                            accounts: view.accounts
                            push: view.push
                        }
                    }
                    SettingsPanel {
                        title: "System permission"
                        systemImage: "macbook"

                        RowLayout {
                            objectName: "permissionStatusRow"
                            Layout.fillWidth: true
                            spacing: 12
                            Symbol {
                                Layout.preferredWidth: 22
                                name: settings.permissionSymbol
                                size: 20
                                color: settings.permissionTone === "red" ? Theme.palette.danger
                                     : settings.permissionTone === "green" ? Theme.palette.positive : Theme.palette.mutedText
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "permissionTitle"
                                    text: settings.permissionTitle
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: Theme.palette.text
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: settings.permissionExplanation
                                    font.pixelSize: 12
                                    color: Theme.palette.mutedText
                                    wrapMode: Text.WordWrap
                                }
                            }
                            PallixPrimaryButton {
                                objectName: "allowNotifications"
                                Layout.leftMargin: 4
                                visible: settings.permissionAction === "allow"
                                controlSize: "small"
                                text: "Allow Notifications"
                                enabled: !settings.permissionBusy
                                onClicked: settings.requestPermission()
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            visible: settings.deviceID.length > 0
                            implicitHeight: 1
                            color: Theme.palette.line
                        }
                        RowLayout {
                            objectName: "deviceRow"
                            Layout.fillWidth: true
                            visible: settings.deviceID.length > 0
                            spacing: 12
                            Text {
                                text: "Device"
                                font.pixelSize: 13
                                color: Theme.palette.text
                            }
                            Item { Layout.fillWidth: true }
                            TextEdit {
                                objectName: "deviceID"
                                Layout.maximumWidth: 330
                                text: settings.deviceID
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                font.family: "monospace"
                                font.pixelSize: Theme.footnoteSize
                                color: Theme.palette.mutedText
                                selectionColor: Theme.palette.selection
                                selectedTextColor: Theme.palette.text
                                wrapMode: TextEdit.WrapAnywhere
                                horizontalAlignment: TextEdit.AlignRight
                            }
                        }
                    }
                }
            }
        }
    }
}
