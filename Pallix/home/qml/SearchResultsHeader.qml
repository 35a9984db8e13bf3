import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Above the search hits: a failure, the suggestions while the query is short, the hint while a
// filter has no value, the progress and the empty result.
Column {
    id: header
    required property SearchScreen screen
    required property var suggestions
    required property bool hasHits
    spacing: 10
    bottomPadding: header.hasHits ? 10 : 0

    RowLayout {
        visible: header.screen.error.length > 0
        x: 28
        width: parent.width - 56
        spacing: 6
        Symbol {
            name: "exclamationmark.circle"
            size: 13
            color: Theme.palette.danger
        }
        Text {
            objectName: "searchError"
            Layout.fillWidth: true
            text: header.screen.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.palette.danger
        }
    }

    // Suggestions while the query is short.
    Column {
        objectName: "searchSuggestions"
        visible: header.screen.mode === "suggestions"
        x: 16
        width: parent.width - 32
        spacing: 10
        Text {
            text: "Refine your search"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.palette.secondaryText
        }
        Rectangle {
            width: parent.width
            height: suggestionColumn.implicitHeight
            radius: 20
            color: Qt.alpha(Theme.palette.surface, 0.9)
            border.width: 1
            border.color: Theme.palette.line
            Column {
                id: suggestionColumn
                width: parent.width
                Repeater {
                    // Each suggestion carries the screen it goes to and whether it is the last.
                    model: header.suggestions.map((entry, index) => Object.assign(
                        { screen: header.screen, last: index === header.suggestions.length - 1 }, entry))
                    delegate: Column {
                        id: suggestion
                        required property var modelData
                        // The column the repeater fills is the suggestion's parent.
                        width: suggestion.parent ? suggestion.parent.width : 0
                        AbstractButton {
                            id: suggestionButton
                            width: parent.width
                            implicitHeight: 56
                            hoverEnabled: true
                            Accessible.name: suggestion.modelData.title
                            Accessible.role: Accessible.Button
                            background: Rectangle {
                                radius: 20
                                color: suggestionButton.hovered ? Qt.alpha(Theme.palette.action, 0.05) : "transparent"
                            }
                            contentItem: RowLayout {
                                spacing: 10
                                anchors.leftMargin: 12
                                anchors.rightMargin: 12
                                Item { implicitWidth: 2 }
                                Rectangle {
                                    implicitWidth: 32
                                    implicitHeight: 32
                                    radius: 10
                                    color: Theme.palette.selection
                                    Symbol {
                                        anchors.centerIn: parent
                                        name: suggestion.modelData.symbol
                                        size: 15
                                        color: Theme.palette.action
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: suggestion.modelData.title
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Theme.palette.text
                                }
                                Text {
                                    text: suggestion.modelData.token
                                    font.family: "monospace"
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: Theme.palette.action
                                }
                                Item { implicitWidth: 2 }
                            }
                            onClicked: suggestion.modelData.screen.insertFilter(suggestion.modelData.token)
                        }
                        Rectangle {
                            visible: !suggestion.modelData.last
                            x: 56
                            width: parent.width - 56
                            height: 1
                            color: Theme.palette.line
                        }
                    }
                }
            }
        }
        Text {
            leftPadding: 2
            text: "Combine filters with your search text. Dates use YYYY-MM-DD."
            font.pixelSize: 11
            color: Theme.palette.mutedText
        }
    }

    RowLayout {
        objectName: "searchHint"
        visible: header.screen.mode === "hint"
        x: 28
        width: parent.width - 56
        spacing: 8
        Symbol {
            name: "text.cursor"
            size: 14
            color: Theme.palette.secondaryText
        }
        Text {
            Layout.fillWidth: true
            text: "Add a person, room or date after the colon."
            font.pixelSize: 13
            color: Theme.palette.secondaryText
        }
    }

    RowLayout {
        objectName: "searchProgress"
        visible: header.screen.mode === "results" && header.screen.busy
        width: parent.width
        spacing: 8
        Item { Layout.fillWidth: true }
        BusyIndicator {
            implicitWidth: 20
            implicitHeight: 20
            running: parent.visible
        }
        Text {
            text: "Searching…"
            font.pixelSize: 11
            color: Theme.palette.secondaryText
        }
        Item { Layout.fillWidth: true }
    }

    PallixEmptyState {
        objectName: "searchNoResults"
        visible: header.screen.showPlaceholder
        width: parent.width
        height: visible ? implicitHeight + 40 : 0
        symbol: "magnifyingglass"
        title: "No results for “" + header.screen.trimmedQuery + "”"
        subtitle: "Check the spelling or try a new search."
    }
}
