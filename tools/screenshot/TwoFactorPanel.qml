import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Pallix

// The Security page's two-factor panel as the settings window frames it, for its screenshot.
Window {
    id: window
    width: 580
    height: 560
    visible: true
    color: Theme.palette.page
    property alias content: loader.item

    PallixPageBackground { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        ColumnLayout {
            spacing: 4
            Text {
                text: "Security"
                font.pixelSize: Theme.title2Size
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Text {
                text: "Protect this account with an authenticator app."
                font.pixelSize: Theme.subheadlineSize + 1
                color: Theme.palette.mutedText
            }
        }
        PallixPanel {
            Layout.fillWidth: true
            implicitHeight: panelBody.implicitHeight + 36
            ColumnLayout {
                id: panelBody
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 10
                RowLayout {
                    spacing: 8
                    Symbol { name: "lock.shield"; size: 18; color: Theme.palette.action }
                    Text {
                        text: "Two-factor authentication"
                        font.pixelSize: Theme.headlineSize
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                    }
                }
                Loader {
                    id: loader
                    Layout.fillWidth: true
                    source: "TwoFactorSettingsContent.qml"
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
