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
    property PallixStore store: Environment.store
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
        active: view.visible
        onDismissRequested: view.dismiss()
        onQueryFocusedChanged: if (screen.queryFocused) field.forceActiveFocus()
    }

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
            PallixIconButton {
                outlined: true
                boxSize: 44
                symbol: "chevron.left"
                symbolSize: 20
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
                    PallixIconButton {
                        objectName: "clearSearch"
                        visible: screen.query.length > 0
                        implicitWidth: 28
                        implicitHeight: 44
                        symbol: "xmark.circle.fill"
                        symbolSize: 15
                        tint: Theme.palette.secondaryText
                        help: "Clear search"
                        showsHelp: false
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
            // Each chip carries the screen it goes back to.
            model: screen.chips.map(entry => Object.assign({ screen: view.screen }, entry))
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
                onClicked: chip.modelData.screen.removeFilter(chip.modelData.id)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }

        SearchResultsList {
            id: results
            objectName: "searchResults"
            screen: view.screen
            suggestions: view.suggestions
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 16
            bottomMargin: 16
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: screen.mode === "results" ? screen.hits : null
            header: SearchResultsHeader {
                readonly property SearchResultsList list: ListView.view as SearchResultsList
                width: ListView.view.width
                screen: list.screen
                suggestions: list.suggestions
                hasHits: list.count > 0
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
                width: ListView.view.width - 32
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
                onClicked: (ListView.view as SearchResultsList).screen.open(hitButton.index)
            }
        }
    }
}
