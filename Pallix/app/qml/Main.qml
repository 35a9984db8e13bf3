import QtQuick
import QtQuick.Controls

// The main window. Its content becomes the root view once the app shell is in place.
ApplicationWindow {
    id: window
    width: 1100
    height: 740
    visible: true
    title: "Pallix"
    font.family: "Space Grotesk"

    Label {
        anchors.centerIn: parent
        text: "Pallix"
        font.pixelSize: 28
        font.weight: Font.Medium
        opacity: 0.6
    }
}
