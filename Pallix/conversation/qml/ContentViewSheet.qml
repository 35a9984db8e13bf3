import QtQuick
import Pallix

// A window-wide sheet whose content belongs to a part of the app that is not built yet.
PallixDialog {
    property string text
    message: text
    cancelText: "Close"
}
