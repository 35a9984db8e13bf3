pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The new room sheet: name, optional topic, who can join and a preview of the room's row. Create
// makes the channel, opens it and closes the sheet; a refusal of the Space shows under the form.
Rectangle {
    id: sheet
    objectName: "newRoomSheet"
    property PallixStore store: Environment.store
    readonly property alias form: form
    readonly property alias nameField: nameField
    readonly property alias topicField: topicField
    readonly property alias createButton: createButton
    signal dismiss()

    implicitWidth: 460
    implicitHeight: 520
    color: Theme.palette.page
    radius: 16

    NewRoomForm {
        id: form
        store: sheet.store
    }
    Connections {
        target: form
        function onDismissRequested() { sheet.dismiss() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The toolbar: Cancel, the title, Create.
        Item {
            Layout.fillWidth: true
            implicitHeight: 52
            AbstractButton {
                id: cancelButton
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 32
                implicitWidth: cancelLabel.implicitWidth + 8
                Accessible.name: "Cancel"
                Accessible.role: Accessible.Button
                onClicked: sheet.dismiss()
                contentItem: Text {
                    id: cancelLabel
                    text: "Cancel"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.palette.action
                    opacity: cancelButton.down ? 0.6 : 1
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Text {
                anchors.centerIn: parent
                text: "New room"
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.palette.text
                Accessible.role: Accessible.Heading
            }
            PallixPrimaryButton {
                id: createButton
                objectName: "newRoomCreate"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                controlSize: "small"
                text: form.busy ? "Creating\u2026" : "Create"
                enabled: form.canCreate
                onClicked: form.create()
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.palette.line
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 24

                PallixSectionIntro {
                    symbol: "number"
                    title: "Make room for a conversation"
                    subtitle: "Bring the right people together around a project, a topic or an idea."
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                }

                ColumnLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: fields.implicitHeight
                        radius: 12
                        color: Theme.palette.surface
                        border.width: 1
                        border.color: Theme.palette.line
                        antialiasing: true
                        ColumnLayout {
                            id: fields
                            anchors.left: parent.left
                            anchors.right: parent.right
                            spacing: 0
                            PallixField {
                                id: nameField
                                objectName: "newRoomName"
                                placeholderText: "Name"
                                font.pixelSize: 14
                                // A row of the card: the card's frame and line are the field's.
                                background: null
                                leftPadding: 14
                                rightPadding: 14
                                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                Layout.fillWidth: true
                                Layout.minimumHeight: 50
                                Accessible.name: "Name"
                                onTextEdited: form.name = text
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                Layout.leftMargin: 14
                                implicitHeight: 1
                                color: Theme.palette.line
                            }
                            PallixField {
                                id: topicField
                                objectName: "newRoomTopic"
                                placeholderText: "Topic (optional)"
                                font.pixelSize: 14
                                // A row of the card: the card's frame and line are the field's.
                                background: null
                                leftPadding: 14
                                rightPadding: 14
                                Layout.fillWidth: true
                                Layout.minimumHeight: 50
                                Accessible.name: "Topic (optional)"
                                onTextEdited: form.topic = text
                            }
                        }
                    }
                    Text {
                        text: "Lowercase and hyphens. The name is also the address."
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnoteSize
                        color: Theme.palette.mutedText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        Layout.rightMargin: 4
                    }
                }

                ColumnLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    NewRoomHeading { text: "WHO CAN JOIN" }
                    NewRoomChoice {
                        objectName: "newRoomPrivate"
                        symbol: "lock.fill"
                        title: "Private"
                        explanation: "People are added by invitation. The room does not show when others browse."
                        selected: form.visibility === "private"
                        Layout.fillWidth: true
                        onClicked: form.visibility = "private"
                    }
                    NewRoomChoice {
                        objectName: "newRoomPublic"
                        symbol: "number"
                        title: "Public"
                        explanation: "Anyone in this Space can find the room and join it themselves."
                        selected: form.visibility !== "private"
                        Layout.fillWidth: true
                        onClicked: form.visibility = "public"
                    }
                }

                ColumnLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    NewRoomHeading { text: "HOW IT LOOKS IN THE LIST" }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 44
                        radius: 9
                        color: Theme.palette.surface
                        border.width: 1
                        border.color: Theme.palette.line
                        antialiasing: true
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 0
                            Symbol {
                                name: form.visibility === "private" ? "lock.fill" : "number"
                                size: Theme.footnoteSize
                                font.weight: Font.DemiBold
                                color: Theme.palette.mutedText
                                Layout.preferredWidth: 22
                            }
                            Text {
                                objectName: "newRoomPreview"
                                text: form.previewText
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                color: Theme.palette.secondaryText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: true
                            }
                        }
                    }
                }

                Text {
                    objectName: "newRoomError"
                    visible: form.error.length > 0
                    text: form.error
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadlineSize
                    color: Theme.palette.danger
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                }
                Item { implicitHeight: 1 }
            }
        }
    }
}
