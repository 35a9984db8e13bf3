import QtQuick
import Pallix

// Stands in for the main content of a signed-in Space until the timeline arrives.
Item {
    PallixEmptyState {
        anchors.fill: parent
        title: "Signed in"
        subtitle: "Your rooms and messages will appear here."
        symbol: "bubble.left.and.bubble.right"
    }
}
