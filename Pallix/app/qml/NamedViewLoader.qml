import QtQuick

// A view loaded by the name of its file, made with the given values: its types load when it first
// shows, not with the file that holds the loader. The view's dismiss() comes out as dismissed().
Loader {
    id: loader
    required property string view
    // The view's first values; a value made with Qt.binding stays bound.
    property var values: ({})
    signal dismissed()

    Component.onCompleted: setSource(loader.view, loader.values)
    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onDismiss() { loader.dismissed() }
    }
}
