import QtQuick
import QtQuick.Controls
import Pallix

// The people panel beside the stage: everyone on a tile, with their status and a muted mark.
Rectangle {
    id: people
    required property InCallModel model
    color: Qt.rgba(1, 1, 1, 0.03)

    Item {
        id: header
        width: parent.width
        height: Math.max(titleRow.implicitHeight, 32) + 24
        Row {
            id: titleRow
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                anchors.baseline: parent.verticalCenter
                text: "People"
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                objectName: "peopleCount"
                anchors.baseline: parent.verticalCenter
                text: people.model.tileCount + " of 8"
                font.pixelSize: Theme.footnoteSize
                color: Qt.rgba(1, 1, 1, 0.55)
            }
        }
        CallSymbolButton {
            objectName: "closePeopleButton"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            symbol: "xmark"
            symbolSize: 15
            tint: Qt.rgba(1, 1, 1, 0.7)
            help: "Close people"
            showsHelp: false
            onClicked: people.model.closePeople()
        }
    }

    ListView {
        objectName: "peopleList"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        model: people.model.tiles
        delegate: Item {
            id: row
            required property string tileId
            required property string name
            required property var user
            required property string statusText
            required property bool muted

            objectName: "person-" + row.tileId
            width: ListView.view.width
            height: 44
            Accessible.role: Accessible.StaticText
            Accessible.name: row.name + (row.statusText !== "" ? ", " + row.statusText.toLowerCase() : "")
                             + (row.muted ? ", muted" : "")

            AvatarView {
                id: avatar
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                user: row.user
                fallbackName: row.name
                size: 28
                presenceRing: "transparent"
            }
            Text {
                anchors.left: avatar.right
                anchors.leftMargin: 10
                anchors.right: trailing.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.subheadlineSize
                color: "white"
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Text {
                    objectName: "personStatus"
                    visible: row.statusText !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.statusText
                    font.pixelSize: Theme.footnoteSize
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Symbol {
                    objectName: "personMuted"
                    visible: row.muted
                    anchors.verticalCenter: parent.verticalCenter
                    name: "mic.slash.fill"
                    size: 15
                    color: Theme.palette.callCoral
                }
            }
        }
    }
}
