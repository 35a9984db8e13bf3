import QtQuick
import QtQuick.Layouts
import Pallix

// The strip above a room's timeline while a meeting runs there: kind and elapsed time, who is in
// or shares, and Join for a user who is not in it yet.
Item {
    id: bar
    required property CallManager calls
    required property string roomID
    readonly property alias model: barModel

    visible: barModel.hasCall
    implicitHeight: visible ? strip.implicitHeight + 18 : 0
    Accessible.role: Accessible.Grouping
    Accessible.name: barModel.title + ", " + barModel.detail

    CallRoomBarModel {
        id: barModel
        calls: bar.calls
        roomID: bar.roomID
    }

    // Most rooms have no meeting: the strip is made while one runs.
    ViewLoader {
        id: strip
        anchors.fill: parent
        active: barModel.hasCall
        subject: barModel
        sourceComponent: Item {
            id: stripItem
            readonly property CallRoomBarModel model: (parent as ViewLoader).subject
            implicitHeight: row.implicitHeight

            Rectangle {
                anchors.fill: parent
                color: Qt.alpha(Theme.palette.mint, 0.14)
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Qt.alpha(Theme.palette.mint, Theme.dark ? 0.18 : 0.45)
            }

            RowLayout {
                id: row
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.topMargin: 9
                anchors.bottomMargin: 9
                spacing: 10

                // The live mark holds still: a room can sit open for hours with its meeting running, and a
                // pulse would redraw the window every frame all that time.
                Rectangle {
                    objectName: "barLiveMark"
                    implicitWidth: 14
                    implicitHeight: 14
                    radius: 7
                    color: Qt.alpha(Theme.palette.callGreen, Theme.dark ? 0.28 : 0.24)
                    Rectangle {
                        anchors.centerIn: parent
                        width: 8
                        height: 8
                        radius: 4
                        color: Theme.palette.callGreen
                    }
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Text {
                        objectName: "barTitle"
                        Layout.fillWidth: true
                        text: stripItem.model.title
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "barDetail"
                        Layout.fillWidth: true
                        text: stripItem.model.detail
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.palette.secondaryText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
                CallButton {
                    objectName: "barJoin"
                    visible: !stripItem.model.joined
                    text: "Join"
                    prominent: true
                    tint: Theme.dark ? "#2F8F5B" : "#1E8A4F"
                    onClicked: stripItem.model.join()
                }
            }
        }
    }
}
