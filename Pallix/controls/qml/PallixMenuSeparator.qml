import QtQuick
import QtQuick.Controls
import Pallix.Controls

// The hairline between groups of menu entries.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 6
    rightPadding: 6
    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.palette.line
    }
}
