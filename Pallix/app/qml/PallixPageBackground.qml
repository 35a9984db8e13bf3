import QtQuick
import Pallix

// The full-window background of screens.
Rectangle {
    color: Theme.palette.canvas
    Accessible.ignored: true
}
