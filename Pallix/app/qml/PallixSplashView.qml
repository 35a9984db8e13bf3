import QtQuick
import Pallix
import QtQuick.Layouts

// The launch splash, shown while the signed-in accounts are restored.
Item {
    id: splash

    Rectangle {
        anchors.fill: parent
        color: Theme.palette.canvas
    }
    DiagonalWash {
        anchors.fill: parent
        threeStops: true
        startColor: Theme.palette.glowStart
        middleColor: Theme.palette.glowEnd
        endColor: "transparent"
    }
    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: splash.height * -0.06
        spacing: 18

        PallixMark {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 88
            implicitHeight: 88
            Accessible.ignored: true
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("pallix")
            font.pixelSize: 34
            font.weight: Font.DemiBold
            font.letterSpacing: -1
            color: Theme.palette.text
        }
    }
    RowLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        spacing: 10

        PallixSpinner {
            running: splash.visible
            implicitWidth: 18
            implicitHeight: 18
        }
        Text {
            text: qsTr("Opening your Spaces…")
            font.pixelSize: 13
            color: Theme.palette.secondaryText
        }
    }
}
