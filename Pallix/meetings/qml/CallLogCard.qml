import QtQuick
import QtQuick.Layouts
import Pallix

// A meeting recorded in the room's timeline: a small card with a symbol, red when nobody answered
// or the meeting was cancelled; "Call back" only when the caller gives that action.
Item {
    id: card
    property string text
    property bool canCallBack: false
    signal callBack()
    readonly property alias model: logModel

    implicitWidth: row.implicitWidth + 22
    implicitHeight: Math.max(row.implicitHeight, 18) + 14
    Accessible.role: Accessible.StaticText
    Accessible.name: logModel.shownText

    CallLogCardModel {
        id: logModel
        text: card.text
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.palette.fill
        border.width: 1
        border.color: Theme.palette.line
    }
    RowLayout {
        id: row
        x: 11
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, card.width - 22)
        spacing: 10
        Symbol {
            objectName: "logSymbol"
            name: logModel.unanswered ? "phone.down.fill" : "video.fill"
            size: 15
            color: logModel.unanswered ? Theme.palette.callRed : Theme.palette.secondaryText
        }
        Text {
            objectName: "logText"
            Layout.fillWidth: true
            text: logModel.shownText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.palette.text
            wrapMode: Text.Wrap
        }
        CallButton {
            objectName: "callBackButton"
            visible: logModel.unanswered && card.canCallBack
            text: "Call back"
            onClicked: card.callBack()
        }
    }
}
