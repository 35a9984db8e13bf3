import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Searching the Space's messages and files: a query of free words and filter tokens, searched a
// moment after the user stops typing; suggestions while it is short, a hint while a filter has no
// value, chips that take a filter out again, and the hits, which open their message.
Item {
    id: view
    objectName: "searchScreen"
    property var store: Environment.store
    readonly property alias screen: screen
    readonly property alias field: field
    readonly property alias results: results
    signal dismiss()

    implicitWidth: 620
    implicitHeight: 620
    Accessible.name: "Search"

    SearchScreen {
        id: screen
        store: view.store
        onDismissRequested: view.dismiss()
        onQueryFocusedChanged: if (queryFocused) field.forceActiveFocus()
    }
    Component.onCompleted: screen.appeared()
    Component.onDestruction: screen.disappeared()

    readonly property var suggestions: [
        { symbol: "person", title: "From a person", token: "from:" },
        { symbol: "number", title: "In a room", token: "in:" },
        { symbol: "paperclip", title: "With attachments", token: "has:file" },
        { symbol: "calendar", title: "After a date", token: "after:" },
        { symbol: "calendar", title: "Before a date", token: "before:" }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header bar: back, title, and a box that keeps the title centred.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            HomeIconButton {
                symbol: "chevron.left"
                symbolSize: 18
                symbolWeight: Font.DemiBold
                Accessible.name: "Back"
                onClicked: view.dismiss()
            }
            Item { Layout.fillWidth: true }
            Text {
                text: "Search"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Item { Layout.fillWidth: true }
            Item { implicitWidth: 44; implicitHeight: 44 }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            spacing: 12
            Text {
                text: "Find messages and files in your Space"
                font.pixelSize: 13
                color: Theme.palette.secondaryText
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 44
                radius: 14
                color: Qt.alpha(Theme.palette.surface, 0.9)
                border.width: 1
                border.color: field.activeFocus ? Qt.alpha(Theme.palette.action, 0.6) : Theme.palette.line
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 4
                    spacing: 8
                    Symbol {
                        name: "magnifyingglass"
                        size: 15
                        color: Theme.palette.secondaryText
                    }
                    TextField {
                        id: field
                        objectName: "searchQuery"
                        Layout.fillWidth: true
                        placeholderText: "Search messages and files"
                        placeholderTextColor: Theme.palette.mutedText
                        text: screen.query
                        font.pixelSize: 13
                        color: Theme.palette.text
                        selectionColor: Theme.palette.selection
                        selectedTextColor: Theme.palette.text
                        background: null
                        leftPadding: 0
                        rightPadding: 0
                        inputMethodHints: Qt.ImhNoPredictiveText
                        Accessible.name: "Search messages and files"
                        onTextEdited: screen.query = text
                        onAccepted: screen.submit()
                        onActiveFocusChanged: screen.queryFocused = activeFocus
                        Keys.onEscapePressed: view.dismiss()
                    }
                    AbstractButton {
                        objectName: "clearSearch"
                        visible: screen.query.length > 0
                        implicitWidth: 28
                        implicitHeight: 44
                        Accessible.name: "Clear search"
                        Accessible.role: Accessible.Button
                        contentItem: Symbol {
                            name: "xmark.circle.fill"
                            size: 15
                            color: Theme.palette.secondaryText
                        }
                        onClicked: screen.clearQuery()
                    }
                }
            }
        }

        // Chips of the query's filters; each takes its token out of the query.
        ListView {
            id: chips
            objectName: "searchChips"
            visible: screen.chips.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 52 : 0
            leftMargin: 16
            rightMargin: 16
            topMargin: 10
            bottomMargin: 10
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: screen.chips
            delegate: AbstractButton {
                id: chip
                required property var modelData
                implicitWidth: chipRow.implicitWidth + 24
                implicitHeight: 32
                Accessible.name: "Remove " + modelData.label
                Accessible.role: Accessible.Button
                background: Rectangle {
                    radius: height / 2
                    color: Qt.alpha(Theme.palette.action, chip.down ? 0.18 : 0.1)
                    border.width: 1
                    border.color: Theme.palette.action
                }
                contentItem: Item {
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.label
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: Theme.palette.action
                        }
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "xmark"
                            size: 11
                            font.weight: Font.Bold
                            color: Theme.palette.action
                        }
                    }
                }
                onClicked: screen.removeFilter(modelData.id)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }

        ListView {
            id: results
            objectName: "searchResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 16
            bottomMargin: 16
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: screen.mode === "results" ? screen.hits : null
            header: Column {
                width: results.width
                spacing: 10
                bottomPadding: results.count > 0 ? 10 : 0

                RowLayout {
                    visible: screen.error.length > 0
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
                        text: screen.error
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.palette.danger
                    }
                }

                // Suggestions while the query is short.
                Column {
                    objectName: "searchSuggestions"
                    visible: screen.mode === "suggestions"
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
                                model: view.suggestions
                                delegate: Column {
                                    id: suggestion
                                    required property var modelData
                                    required property int index
                                    width: suggestionColumn.width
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
                                        onClicked: screen.insertFilter(suggestion.modelData.token)
                                    }
                                    Rectangle {
                                        visible: suggestion.index < view.suggestions.length - 1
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
                    visible: screen.mode === "hint"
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
                    visible: screen.mode === "results" && screen.busy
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
                    visible: screen.showPlaceholder
                    width: parent.width
                    height: visible ? implicitHeight + 40 : 0
                    symbol: "magnifyingglass"
                    title: "No results for “" + screen.trimmedQuery + "”"
                    subtitle: "Check the spelling or try a new search."
                }
            }
            delegate: AbstractButton {
                id: hitButton
                required property int index
                required property var sender
                required property string senderName
                required property string roomText
                required property string timeText
                required property bool deleted
                required property string body
                required property var highlights
                required property var attachments
                x: 16
                width: results.width - 32
                implicitHeight: hitRow.implicitHeight
                hoverEnabled: true
                Accessible.name: senderName + ", " + roomText + ", " + (deleted ? "This message was deleted." : body)
                Accessible.role: Accessible.Button
                contentItem: SearchHitRow {
                    id: hitRow
                    sender: hitButton.sender
                    senderName: hitButton.senderName
                    roomText: hitButton.roomText
                    timeText: hitButton.timeText
                    deleted: hitButton.deleted
                    text: hitButton.body
                    highlights: hitButton.highlights
                    attachments: hitButton.attachments
                    surface: hitButton.hovered ? Qt.tint(Theme.palette.surface, Qt.alpha(Theme.palette.action, 0.04))
                                               : Theme.palette.surface
                }
                onClicked: screen.open(index)
            }
        }
    }
}
