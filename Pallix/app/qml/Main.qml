import QtQuick
import Pallix
import QtQuick.Controls

// The main window. Its content is the root view.
ApplicationWindow {
    id: window
    width: 1100
    height: 740
    minimumWidth: 640
    minimumHeight: 480
    visible: true
    title: "Pallix"
    color: Theme.palette.canvas
    palette.window: Theme.palette.canvas
    palette.windowText: Theme.palette.text
    palette.base: Theme.palette.surface
    palette.text: Theme.palette.text
    palette.button: Theme.palette.surface
    palette.buttonText: Theme.palette.text
    palette.highlight: Theme.palette.action
    palette.highlightedText: Theme.palette.onAction
    palette.placeholderText: Theme.palette.tertiaryLabel
    palette.mid: Theme.palette.line
    palette.dark: Theme.palette.strongLine
    palette.light: Theme.palette.surface
    palette.midlight: Theme.palette.fill
    palette.shadow: Theme.dark ? "#000000" : "#07111F"
    palette.toolTipBase: Theme.dark ? Theme.palette.surface : "#1F2A37"
    palette.toolTipText: Theme.dark ? Theme.palette.text : "#F1F5F8"
    palette.brightText: Theme.palette.onAction
    palette.link: Theme.palette.action
    // Set while the app starts: the window stands first and gets its content once the app's
    // services are up (the content's types load meanwhile).
    property bool holdsContent: false

    Loader {
        objectName: "windowContent"
        anchors.fill: parent
        // The scope of the content's focus, as the window's own content.
        focus: true
        source: window.holdsContent ? "" : "RootView.qml"
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: Environment.openSettings()
    }
    // The keys every desktop app has: Ctrl+Q quits from any of the app's windows, Ctrl+W closes
    // the settings (the call window closes on its own).
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    // Taken by the window itself, so that the open settings sheet does not hold it back.
    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.ApplicationShortcut
        enabled: window.active
        onActivated: Environment.closeSettings()
    }
    FocusRing {}
    PopupEscape { window: window }
}
