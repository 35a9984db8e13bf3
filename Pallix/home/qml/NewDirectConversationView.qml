pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The sheet that starts a direct conversation: the Space's people, searched as the user types;
// picking one opens (or starts) the conversation with them and closes the sheet.
Item {
    id: sheet
    objectName: "newDirectConversation"
    property PallixStore store: Environment.store
    property AccountStore accounts: Environment.accounts
    // The sheet is on screen: the search runs only then.
    property bool active: true
    readonly property alias people: people
    readonly property alias list: list
    readonly property alias searchField: search
    signal dismiss()

    implicitWidth: 520
    implicitHeight: 620

    NewDirectConversationModel {
        id: people
        store: sheet.store
        accounts: sheet.accounts
        active: sheet.active
    }
    Connections {
        target: people
        function onDismissRequested() { sheet.dismiss() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Nested layouts fill the height by default: only the list may take what is left.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.margins: 16
            spacing: 14
            RowLayout {
                Layout.fillWidth: true
                HomePageHeading {
                    title: "New message"
                    subtitle: "Choose someone in your Space"
                    Layout.fillWidth: true
                }
                AbstractButton {
                    id: cancel
                    objectName: "directs.cancel"
                    enabled: !people.opening
                    implicitWidth: cancelLabel.implicitWidth + 8
                    implicitHeight: 32
                    Accessible.name: "Cancel"
                    Accessible.role: Accessible.Button
                    onClicked: sheet.dismiss()
                    contentItem: Text {
                        id: cancelLabel
                        text: "Cancel"
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: cancel.enabled ? Theme.palette.action : Theme.palette.mutedText
                        opacity: cancel.down ? 0.6 : 1
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            PallixSearchField {
                id: search
                objectName: "directs.people-search"
                placeholderText: "Search name or username"
                enabled: !people.opening
                Layout.fillWidth: true
                onTextChanged: people.query = text
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 0
            HomeNotice {
                visible: people.error.length > 0
                message: people.error
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                onRetry: people.retry()
            }
            RowLayout {
                objectName: "directs.loading"
                visible: people.loading
                spacing: 10
                Layout.alignment: Qt.AlignHCenter
                Layout.margins: 24
                PallixSpinner {}
                Text {
                    text: "Finding people\u2026"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.palette.secondaryText
                }
            }
            PallixEmptyState {
                objectName: "directs.empty"
                visible: !people.loading && people.count === 0 && people.error.length === 0
                title: "No people found"
                subtitle: "Try another name or username."
                symbol: "person.crop.circle.badge.questionmark"
                Layout.fillWidth: true
                Layout.topMargin: 24
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            leftMargin: 16
            rightMargin: 16
            bottomMargin: 16
            model: people
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: list.contentHeight > list.height }
            delegate: AbstractButton {
                id: person
                required property int index
                required property string userID
                required property string username
                required property string displayLabel
                required property var user
                readonly property bool isOpening: people.openingID === person.userID
                objectName: "directs.person." + person.username
                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                enabled: !people.opening
                hoverEnabled: true
                topPadding: 8
                bottomPadding: 8
                Accessible.name: person.displayLabel
                Accessible.role: Accessible.Button
                onClicked: people.open(person.userID)
                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: -8
                        anchors.rightMargin: -8
                        radius: 10
                        color: person.hovered ? Qt.alpha(Theme.palette.selection, 0.45) : "transparent"
                    }
                    Rectangle {
                        visible: person.index < list.count - 1
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.leftMargin: 48
                        height: 1
                        color: Theme.palette.line
                    }
                }
                contentItem: RowLayout {
                    spacing: 10
                    AvatarView {
                        user: person.user
                        size: 38
                    }
                    ColumnLayout {
                        spacing: 3
                        Layout.fillWidth: true
                        Text {
                            text: person.displayLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: Theme.palette.text
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Text {
                            text: "@" + person.username
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.palette.secondaryText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    PallixSpinner {
                        visible: person.isOpening
                        running: person.isOpening
                    }
                    Symbol {
                        visible: !person.isOpening
                        name: "bubble.left"
                        size: 17
                        color: Theme.palette.action
                    }
                }
            }
        }
    }
}
