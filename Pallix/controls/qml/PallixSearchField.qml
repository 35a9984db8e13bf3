import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A search field: the magnifying glass before the text, and a clear button while it holds any.
PallixField {
    id: search
    // The clear button was pressed; the text is already empty.
    signal cleared()

    implicitHeight: 44
    cornerRadius: 14
    fill: Qt.alpha(Theme.palette.surface, 0.9)
    leftPadding: 36
    rightPadding: clearButton.visible ? 40 : 12
    font.pixelSize: 13
    // Names and topics are not words a spell checker knows.
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    Accessible.name: placeholderText

    Symbol {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        size: 16
        color: Theme.palette.secondaryText
    }
    PallixIconButton {
        id: clearButton
        objectName: "clearSearch"
        visible: search.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        boxSize: 24
        symbol: "xmark.circle.fill"
        tint: Theme.palette.secondaryText
        help: qsTr("Clear search")
        showsHelp: false
        focusPolicy: Qt.NoFocus
        onClicked: {
            search.clear()
            search.cleared()
        }
    }
}
