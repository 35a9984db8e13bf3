pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The message composer of a room, or of one thread of a room when parentID is set.
Item {
    id: composer
    property string roomID
    property string parentID
    readonly property bool isThread: parentID.length > 0
    readonly property alias model: composerModel
    readonly property alias editor: messageEditor
    readonly property alias card: card

    implicitHeight: column.implicitHeight + 8 + 12
    implicitWidth: 480

    // The draft and its sending, with its parts: attachments, completion, formatting and blocks.
    ComposerModel {
        id: composerModel
        store: Environment.store
        accounts: Environment.accounts
        roomID: composer.roomID
        parentID: composer.parentID
    }
    readonly property ComposerAttachments attachments: composerModel.attachments
    readonly property ComposerCompletion completion: composerModel.completion
    readonly property ComposerFormatting formatting: composerModel.formatting

    Component.onCompleted: composerModel.loadDraft()

    // The formatting bar and the link prompt are made the first time they are wanted, then kept:
    // most drafts never open either.
    property bool formattingBarMade: formatting.showsFormattingBar
    property bool linkPromptMade: formatting.showLinkPrompt
    // The emoji picker and the file dialogs too, from their first opening on.
    property bool emojiPickerMade: formatting.showEmojiPicker
    property PallixPopup emojiPopup: null
    property bool fileImporterMade: attachments.showFileImporter
    property bool photoPickerMade: attachments.showPhotoPicker

    function followEmojiPicker(popup: PallixPopup) {
        if (composer.formatting.showEmojiPicker && !popup.visible)
            popup.open()
        else if (!composer.formatting.showEmojiPicker && popup.visible)
            popup.close()
    }

    // The whole band, insets included, is the page colour and takes dropped files.
    Rectangle {
        anchors.fill: parent
        color: Theme.palette.page
    }

    ColumnLayout {
        id: column
        readonly property real inset: composer.isThread ? 12 : 22
        width: Math.min(780, composer.width)
        x: Math.round((composer.width - width) / 2)
        y: 8
        spacing: 0

        ComposerStatusLine {
            objectName: "statusLine"
            visible: composerModel.showsStatusLine
            text: composerModel.statusText
            showsRetry: composerModel.statusShowsRetry
            onRetryRequested: composerModel.retrySync()
            Layout.fillWidth: true
            Layout.leftMargin: column.inset
            Layout.rightMargin: column.inset
        }

        // Who is typing: read when a typing notice comes, then every second while someone types,
        // so an expired typist leaves within a second and an idle composer never wakes the app.
        Text {
            id: typingLine
            objectName: "typingLine"
            property string names: composerModel.typingLine()
            text: names
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.palette.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
            leftPadding: 6
            rightPadding: 6
            topPadding: names.length > 0 ? 6 : 0
            Layout.fillWidth: true
            Layout.leftMargin: column.inset
            Layout.rightMargin: column.inset
            Layout.preferredHeight: names.length > 0 ? 18 + topPadding : 0
            Accessible.ignored: names.length === 0
            Connections {
                target: composerModel
                function onTypingChanged() { typingLine.names = composerModel.typingLine() }
            }
            Timer {
                interval: 1000
                repeat: true
                running: typingLine.names.length > 0
                onTriggered: typingLine.names = composerModel.typingLine()
            }
        }

        Item {
            id: card
            objectName: "composerCard"
            Layout.fillWidth: true
            Layout.leftMargin: column.inset
            Layout.rightMargin: column.inset
            implicitHeight: cardColumn.implicitHeight + 12

            Rectangle {
                anchors.fill: parent
                radius: 11
                color: Theme.palette.surface
            }
            ComposerCardBorder {
                id: cardBorder
                objectName: "cardBorder"
                anchors.fill: parent
                tinted: composer.attachments.isDropTargeted || composerModel.isFocused
                dashed: composer.attachments.isDropTargeted
            }

            ColumnLayout {
                id: cardColumn
                x: 10
                y: 6
                width: parent.width - 20
                spacing: 0

                // 1. Slash-command hints.
                ComposerSlashCommandHints {
                    objectName: "slashCommandHints"
                    visible: composer.completion.showsSlashCommandHints && hints.length > 0
                    hints: composer.completion.slashCommandHints
                    onPicked: (name) => composer.completion.applySlashCommand(name)
                    Layout.fillWidth: true
                }

                // 2. The notice of the last slash command.
                RowLayout {
                    objectName: "commandNotice"
                    visible: composerModel.hasCommandNotice
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.margins: 8
                    TextEdit {
                        text: composerModel.commandNotice
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 11
                        color: Theme.palette.text
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                    }
                    PallixTextButton {
                        objectName: "dismissNotice"
                        focusPolicy: Qt.NoFocus
                        text: qsTr("Dismiss")
                        onClicked: composerModel.dismissCommandNotice()
                        Layout.alignment: Qt.AlignTop
                    }
                }

                // 3. Attachment chips.
                Flickable {
                    objectName: "chipRow"
                    visible: composer.attachments.pendingAttachments.count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: chips.implicitHeight + 8
                    contentWidth: chips.implicitWidth
                    contentHeight: chips.implicitHeight
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    Row {
                        id: chips
                        spacing: 8
                        Repeater {
                            model: composer.attachments.pendingAttachments
                            ComposerAttachmentChip {
                                required property string chipID
                                required property string filename
                                required property string byteSizeText
                                required property bool isUploading
                                required property bool hasError
                                required property string error
                                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                                chipId: chipID
                                fileName: filename
                                sizeText: byteSizeText
                                uploading: isUploading
                                failed: hasError
                                errorText: error
                                onRemoveRequested: composer.attachments.removeAttachment(chipID)
                            }
                        }
                    }
                }

                // 4. Channel completion.
                ComposerChannelSuggestions {
                    objectName: "channelSuggestions"
                    visible: suggestions.length > 0
                    suggestions: composer.completion.channelSuggestions
                    onPicked: (roomID) => composer.completion.insertChannel(roomID)
                    Layout.fillWidth: true
                }

                // 5. The formatting bar, also while its popover or the link prompt is open.
                Flickable {
                    id: formattingBar
                    objectName: "formattingBar"
                    visible: composer.formatting.showsFormattingBar
                    z: composer.formatting.showTablePicker ? 30 : 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    Layout.topMargin: 4
                    Layout.bottomMargin: 6
                    property Item toolbar: null
                    Layout.preferredHeight: toolbar ? toolbar.implicitHeight : 0
                    contentWidth: toolbar ? toolbar.implicitWidth : 0
                    contentHeight: toolbar ? toolbar.implicitHeight : 0
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    Repeater {
                        model: composer.formattingBarMade ? 1 : 0
                        delegate: ComposerFormattingToolbar {
                            formatting: composer.formatting
                        }
                        onItemAdded: (index, item) => formattingBar.toolbar = item
                    }
                }

                // 6. The editor row: attachments, the editor, send.
                RowLayout {
                    id: editorRow
                    objectName: "editorRow"
                    readonly property bool oneLine: messageEditor.visualLineCount <= 1 && messageEditor.textLineCount <= 1
                    readonly property int buttonAlignment: oneLine ? Qt.AlignVCenter : Qt.AlignBottom
                    spacing: 8
                    Layout.fillWidth: true

                    ComposerAttachmentMenu {
                        objectName: "attachmentMenuButton"
                        size: 30
                        Layout.alignment: editorRow.buttonAlignment
                        onPhotosRequested: composer.attachments.openPhotoPicker()
                        onFilesRequested: composer.attachments.openFileImporter()
                    }
                    ComposerMessageEditor {
                        id: messageEditor
                        objectName: "messageEditor"
                        model: composerModel
                        placeholderText: composer.isThread ? qsTr("Reply in thread") : qsTr("Write a message")
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(30, editorHeight)
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        Layout.leftMargin: 2
                        Layout.rightMargin: 2
                    }
                    AbstractButton {
                        id: sendButton
                        objectName: "sendButton"
                        implicitWidth: 30
                        implicitHeight: 30
                        enabled: composerModel.canSend
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        Layout.alignment: editorRow.buttonAlignment
                        Accessible.name: qsTr("Send message")
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: qsTr("Send message (Enter). Shift\u2013Enter starts a new line.")
                        onClicked: composerModel.send()
                        background: Rectangle {
                            radius: 10
                            color: composerModel.canSend ? Theme.palette.action : Theme.palette.fill
                        }
                        contentItem: Symbol {
                            name: "arrow.up"
                            size: 16
                            font.weight: Font.DemiBold
                            color: composerModel.canSend ? Theme.palette.onAction : Theme.palette.secondaryText
                            opacity: sendButton.down ? 0.7 : 1
                        }
                    }
                }

                // 7. Code blocks and tables, under the text as the sent message shows them.
                Column {
                    id: blockList
                    objectName: "blockList"
                    visible: composer.formatting.embeddedBlocks.count > 0
                    spacing: 10
                    topPadding: 8
                    leftPadding: 2
                    rightPadding: 2
                    Layout.fillWidth: true
                    Repeater {
                        id: blockRepeater
                        model: composer.formatting.embeddedBlocks
                        // A code block or a table; only the one it is gets made.
                        delegate: Column {
                            id: block
                            required property string blockID
                            required property string kind
                            required property string source
                            required property var cells
                            width: blockList.width - 4
                            Repeater {
                                model: block.kind === "code" ? 1 : 0
                                delegate: ComposerCodeBlockEditor {
                                    width: block.width
                                    blockId: block.blockID
                                    source: block.source
                                    onSourceEdited: (text) => composer.formatting.setCodeSource(block.blockID, text)
                                    onRemoveRequested: composer.formatting.removeEmbeddedBlock(block.blockID)
                                }
                            }
                            Repeater {
                                model: block.kind === "code" ? 0 : 1
                                delegate: ComposerTableEditor {
                                    width: block.width
                                    blockId: block.blockID
                                    cells: block.cells
                                    onCellEdited: (row, column, text) =>
                                                  composer.formatting.setTableCell(block.blockID, row, column, text)
                                    onRemoveRequested: composer.formatting.removeEmbeddedBlock(block.blockID)
                                }
                            }
                        }
                    }
                }

                // 8. The footer: "Aa", emoji and the keyboard hint.
                RowLayout {
                    id: footer
                    objectName: "footer"
                    spacing: 2
                    z: composer.formatting.showEmojiPicker ? 30 : 0
                    Layout.fillWidth: true

                    AbstractButton {
                        id: formattingSwitch
                        objectName: "formattingSwitch"
                        implicitWidth: 30
                        implicitHeight: 30
                        focusPolicy: Qt.NoFocus
                        Accessible.name: qsTr("Formatting")
                        Accessible.description: composer.formatting.formattingExpanded ? qsTr("Expanded") : qsTr("Collapsed")
                        onClicked: composer.formatting.toggleFormatting()
                        contentItem: Text {
                            text: "Aa"
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: composer.formatting.formattingExpanded ? Theme.palette.action : Theme.palette.secondaryText
                        }
                        background: null
                    }

                    PallixIconButton {
                        id: emojiButton
                        objectName: "emojiButton"
                        boxSize: 30
                        focusPolicy: Qt.NoFocus
                        symbol: "face.smiling"
                        symbolSize: 18
                        tint: Theme.palette.secondaryText
                        help: qsTr("Choose an emoji")
                        showsHelp: false
                        // Stays pressed while its picker is open.
                        down: pressed || composer.formatting.showEmojiPicker
                        Accessible.description: composer.formatting.showEmojiPicker ? qsTr("Open") : qsTr("Closed")
                        onClicked: composer.formatting.toggleEmojiPicker()

                        // Made the first time the picker opens, then kept.
                        Instantiator {
                            active: composer.emojiPickerMade
                            onObjectAdded: (index, object) => composer.emojiPopup = object as PallixPopup
                            delegate: PallixPopup {
                                id: emojiPopup
                                objectName: "emojiPopup"
                                parent: emojiButton
                                closePolicy: Popup.NoAutoClose
                                background: null
                                // Trailing edges together, standing 4 above the button (below when
                                // the window has no room above).
                                preferAbove: true
                                alignTrailing: true
                                gap: 4
                                contentItem: ComposerEmojiPicker {
                                    // Its cells are made while it is open: their emoji load the
                                    // colour font.
                                    emoji: emojiPopup.visible ? composer.formatting.emojiList : []
                                    onPicked: (emoji) => composer.formatting.insertEmoji(emoji)
                                }
                                Component.onCompleted: composer.followEmojiPicker(emojiPopup)
                            }
                        }
                    }

                    Item { Layout.fillWidth: true }

                    Text {
                        text: qsTr("Enter to send \u00b7 Shift\u2013Enter for a new line")
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.palette.secondaryText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        horizontalAlignment: Text.AlignRight
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                    }
                }

                // 9. The character counter, from nine tenths of the limit on.
                Text {
                    id: counter
                    objectName: "characterCounter"
                    readonly property int count: composerModel.characterCount
                    readonly property int limit: composerModel.messageMaxLength
                    visible: count >= Math.floor(limit * 0.9)
                    text: Number(count).toLocaleString(Qt.locale(), "f", 0) + " / "
                          + Number(limit).toLocaleString(Qt.locale(), "f", 0)
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: composerModel.isWithinLengthLimit ? Theme.palette.secondaryText : Theme.palette.error
                    horizontalAlignment: Text.AlignRight
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.rightMargin: 4
                }

                // 10. Why the last send failed.
                RowLayout {
                    objectName: "sendError"
                    visible: composerModel.hasSendError
                    spacing: 6
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Accessible.role: Accessible.StaticText
                    Accessible.name: composerModel.sendError
                    Symbol {
                        name: "exclamationmark.circle"
                        size: 13
                        color: Theme.palette.error
                    }
                    Text {
                        text: composerModel.sendError
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.palette.error
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    // Files dragged from elsewhere; text drags go on to the editor underneath.
    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        function hasFile(urls) {
            for (let i = 0; i < urls.length; ++i) {
                if (String(urls[i]).startsWith("file:"))
                    return true
            }
            return false
        }
        onEntered: (drag) => {
            drag.accepted = drag.hasUrls
            composer.attachments.isDropTargeted = drag.hasUrls && hasFile(drag.urls)
        }
        onExited: composer.attachments.isDropTargeted = false
        onDropped: (drop) => {
            composer.attachments.isDropTargeted = false
            if (composer.attachments.handleDrop(drop.urls))
                drop.acceptProposedAction()
            else
                drop.accepted = false
        }
    }

    Instantiator {
        active: composer.linkPromptMade
        delegate: ComposerLinkModal {
            parent: composer.Overlay.overlay
            model: composer.formatting
        }
    }

    // The file dialogs, by name: the dialogs' module loads with the first of them, not with the room.
    NamedViewLoader {
        active: composer.fileImporterMade
        view: "ComposerFileDialog.qml"
        values: ({ attachments: composer.attachments, photos: false })
    }
    NamedViewLoader {
        active: composer.photoPickerMade
        view: "ComposerFileDialog.qml"
        values: ({ attachments: composer.attachments, photos: true })
    }

    Connections {
        target: composer.formatting
        function onPanelsChanged() {
            if (composer.formatting.showEmojiPicker)
                composer.emojiPickerMade = true
            if (composer.emojiPopup)
                composer.followEmojiPicker(composer.emojiPopup)
            if (composer.formatting.showsFormattingBar)
                composer.formattingBarMade = true
            if (composer.formatting.showLinkPrompt)
                composer.linkPromptMade = true
        }
    }
    Connections {
        target: composer.attachments
        function onPickersChanged() {
            // A dialog opens itself as it completes and follows the request from then on.
            if (composer.attachments.showFileImporter)
                composer.fileImporterMade = true
            if (composer.attachments.showPhotoPicker)
                composer.photoPickerMade = true
        }
    }
}
