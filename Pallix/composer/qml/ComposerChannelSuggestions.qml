pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The channels matching the "#" word before the caret; a click writes the reference.
Item {
    id: list
    // Entries {id, title, slug, isPublic}.
    property var suggestions: []
    signal picked(string roomID)

    implicitHeight: card.height + 8
    implicitWidth: 300

    Rectangle {
        id: card
        width: parent.width
        height: rows.implicitHeight
        radius: 12
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.line
        Column {
            id: rows
            width: parent.width
            Repeater {
                model: list.suggestions
                AbstractButton {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "channelSuggestion" + index
                    width: rows.width
                    height: 40
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    Accessible.name: modelData.title
                    onClicked: list.picked(modelData.id)
                    background: Rectangle {
                        radius: 12
                        color: row.hovered ? Theme.palette.iconBackground : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 10
                        Item { implicitWidth: 2 }
                        Symbol {
                            name: row.modelData.isPublic ? "number" : "lock.fill"
                            size: 13
                            font.weight: Font.DemiBold
                            color: Theme.palette.secondaryText
                            Layout.preferredWidth: 22
                        }
                        Text {
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadlineSize + 1
                            font.weight: Font.Medium
                            color: Theme.palette.text
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Layout.fillWidth: true
                        }
                        Item { implicitWidth: 2 }
                    }
                }
            }
        }
    }
}
