import QtQuick
import QtQuick.Layouts
import Pallix

// A card over the stage that asks for attention: a message and up to two buttons, edged in the
// card's accent colour.
Rectangle {
    id: card
    property string message
    property color accent: Theme.palette.callAmber
    property string secondaryTitle: ""
    property string primaryTitle: ""
    signal secondary()
    signal primary()

    implicitWidth: Math.min(560, layout.implicitWidth + 24)
    implicitHeight: layout.implicitHeight + 20
    radius: 10
    color: Qt.rgba(0.1, 0.11, 0.13, 0.94)
    border.width: 1
    border.color: Qt.alpha(card.accent, 0.5)

    RowLayout {
        id: layout
        x: 12
        width: parent.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Text {
            objectName: "noticeMessage"
            Layout.fillWidth: true
            Layout.maximumWidth: 560 - 24 - 10 - (buttons.visible ? buttons.implicitWidth + 10 : 0)
            text: card.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnoteSize
            color: Qt.rgba(1, 1, 1, 0.92)
        }
        Row {
            id: buttons
            visible: card.secondaryTitle !== "" || card.primaryTitle !== ""
            spacing: 8
            CallButton {
                objectName: "noticeSecondary"
                visible: card.secondaryTitle !== ""
                dark: true
                text: card.secondaryTitle
                onClicked: card.secondary()
            }
            CallButton {
                objectName: "noticePrimary"
                visible: card.primaryTitle !== ""
                dark: true
                prominent: true
                text: card.primaryTitle
                onClicked: card.primary()
            }
        }
    }
}
