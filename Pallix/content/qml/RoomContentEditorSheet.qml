import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The sheet that adds or edits a shared link or a web widget. While a save runs nothing in it can
// be changed, Escape does not close it and Enter does not save twice; it closes after the panel
// has reloaded.
PallixSheet {
    id: sheet
    objectName: "roomContentEditor"
    required property RoomContentPanel panel
    readonly property alias editor: editor
    readonly property bool widget: editor.widget

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 32 : 520)
    height: Math.min(widget ? 620 : 450, parent ? parent.height - 32 : 620)
    focus: true
    closePolicy: editor.busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    cardColor: Theme.palette.canvas

    RoomContentEditor {
        id: editor
        panel: sheet.panel
        onDismissRequested: sheet.close()
    }

    contentItem: ColumnLayout {
        spacing: 0
        Keys.onReturnPressed: event => {
            if (editor.canSave)
                editor.startSave()
            event.accepted = true
        }
        Keys.onEnterPressed: event => {
            if (editor.canSave)
                editor.startSave()
            event.accepted = true
        }

        // Header.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 40
            radius: 14
            color: Theme.palette.surface
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 14
                color: Theme.palette.surface
            }
            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                Rectangle {
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 13
                    color: Qt.alpha(Theme.palette.selection, 0.9)
                    Accessible.ignored: true
                    Symbol {
                        anchors.centerIn: parent
                        name: sheet.widget ? "square.grid.2x2" : "link"
                        size: 21
                        color: Theme.palette.action
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Text {
                        text: editor.heading
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                    }
                    Text {
                        text: sheet.widget ? "Bring live content into this channel."
                                           : "Share a useful resource with this channel."
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySize - 1
                        color: Theme.palette.mutedText
                        Layout.fillWidth: true
                    }
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.palette.line
            }
        }

        // Form.
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 16
                enabled: !editor.busy

                Item { implicitHeight: 4 }

                ContentEditorSection {
                    title: sheet.widget ? "Widget" : "Link"
                    ContentEditorField {
                        label: "Title"
                        PallixField {
                            width: parent ? parent.width : implicitWidth
                            objectName: "editorTitle"
                            Accessible.name: "Title"
                            placeholderText: sheet.widget ? "Team dashboard" : "Team handbook"
                            text: editor.title
                            onTextEdited: editor.title = text
                        }
                    }
                    ContentEditorField {
                        label: sheet.widget ? "Widget URL" : "URL"
                        help: sheet.widget ? "Use an HTTPS page with its styles and scripts included." : ""
                        PallixField {
                            width: parent ? parent.width : implicitWidth
                            objectName: "editorURL"
                            Accessible.name: sheet.widget ? "Widget URL" : "URL"
                            placeholderText: "https://example.com"
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                            text: editor.url
                            onTextEdited: editor.url = text
                        }
                    }
                    ContentEditorField {
                        visible: !sheet.widget
                        label: "Description (optional)"
                        ScrollView {
                            width: parent ? parent.width : 0
                            implicitHeight: Math.min(Math.max(description.implicitHeight, 52), 70)
                            PallixTextArea {
                                id: description
                                Accessible.name: "Description (optional)"
                                placeholderText: "What is this link for?"
                                text: editor.description
                                onTextChanged: if (text !== editor.description) editor.description = text
                                Keys.onReturnPressed: event => event.accepted = false
                            }
                        }
                    }
                }

                ContentEditorSection {
                    visible: sheet.widget
                    title: "Size"
                    ContentEditorSwitch {
                        text: "Use aspect ratio"
                        checked: editor.useRatio
                        onToggled: editor.useRatio = checked
                    }
                    ContentEditorField {
                        visible: editor.useRatio
                        label: "Aspect ratio"
                        help: "Width to height, for example 16:9."
                        PallixField {
                            width: parent ? parent.width : implicitWidth
                            Accessible.name: "Aspect ratio"
                            text: editor.aspectRatio
                            onTextEdited: editor.aspectRatio = text
                        }
                    }
                    ContentEditorField {
                        visible: !editor.useRatio
                        label: "Height"
                        help: "160–1200 pixels."
                        PallixField {
                            width: parent ? parent.width : implicitWidth
                            Accessible.name: "Height"
                            text: editor.height
                            onTextEdited: editor.height = text
                        }
                    }
                }

                ContentEditorSection {
                    visible: sheet.widget
                    title: ""
                    ContentDisclosure {
                        id: advanced
                        title: "Advanced settings"
                        titleSize: Theme.subheadlineSize + 1
                        titleWeight: Font.Medium
                        Layout.fillWidth: true
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            spacing: 16
                            ContentEditorField {
                                label: "Bearer token (optional)"
                                help: editor.hasStoredToken ? "A token is saved. Leave empty to keep it."
                                                            : "Only needed if the page requires authentication. Stored privately in this Space."
                                PallixField {
                                    width: parent ? parent.width : implicitWidth
                                    Accessible.name: "Bearer token (optional)"
                                    echoMode: TextInput.Password
                                    enabled: !editor.clearToken
                                    text: editor.bearerToken
                                    onTextEdited: editor.bearerToken = text
                                }
                            }
                            ContentEditorSwitch {
                                visible: editor.hasStoredToken
                                text: "Remove stored token"
                                checked: editor.clearToken
                                onToggled: editor.clearToken = checked
                            }
                            ContentEditorField {
                                label: "Cache duration"
                                help: "Seconds between updates. Set to 0 to turn caching off."
                                PallixField {
                                    width: parent ? parent.width : implicitWidth
                                    Accessible.name: "Cache duration"
                                    text: editor.interval
                                    onTextEdited: editor.interval = text
                                }
                            }
                            ContentEditorField {
                                label: "Maximum height (optional)"
                                help: "Pixels. Leave empty for no limit."
                                PallixField {
                                    width: parent ? parent.width : implicitWidth
                                    Accessible.name: "Maximum height (optional)"
                                    text: editor.maxHeight
                                    onTextEdited: editor.maxHeight = text
                                }
                            }
                            ContentEditorField {
                                label: "Maximum width (optional)"
                                help: "Pixels. Leave empty for no limit."
                                PallixField {
                                    width: parent ? parent.width : implicitWidth
                                    Accessible.name: "Maximum width (optional)"
                                    text: editor.maxWidth
                                    onTextEdited: editor.maxWidth = text
                                }
                            }
                            ContentEditorSwitch {
                                text: "Load only when visible"
                                checked: editor.lazyLoad
                                onToggled: editor.lazyLoad = checked
                            }
                            ContentEditorSwitch {
                                text: "Enabled"
                                checked: editor.enabled
                                onToggled: editor.enabled = checked
                            }
                        }
                    }
                }
                Item { implicitHeight: 4 }
            }
        }

        // Footer.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 40
            radius: 14
            color: Theme.palette.surface
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 14
                color: Theme.palette.surface
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: Theme.palette.line
            }
            ColumnLayout {
                id: footer
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                RowLayout {
                    visible: editor.hasError
                    spacing: 8
                    Layout.fillWidth: true
                    Symbol {
                        name: "exclamationmark.circle"
                        size: 16
                        color: Theme.palette.danger
                        Layout.alignment: Qt.AlignTop
                    }
                    Text {
                        objectName: "editorError"
                        text: editor.error
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySize - 1
                        color: Theme.palette.danger
                        Layout.fillWidth: true
                    }
                }
                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    PallixSpinner {
                        visible: editor.busy
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                    Item { Layout.fillWidth: true }
                    PallixDialogButton {
                        text: "Cancel"
                        enabled: !editor.busy
                        onClicked: sheet.close()
                    }
                    PallixPrimaryButton {
                        objectName: "editorSave"
                        text: editor.busy ? "Saving…" : "Save"
                        controlSize: "regular"
                        enabled: editor.canSave
                        onClicked: editor.startSave()
                    }
                }
            }
        }
    }
}
