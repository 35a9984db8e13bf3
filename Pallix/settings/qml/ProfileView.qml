pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Pallix

// The profile sheet: display name, bio, LinkedIn address, phone number and photo of the signed-in
// user. Back closes it without saving; Save sends the texts, then the new photo or its removal, and
// closes it once everything went through. A failure keeps the sheet open with its message.
Rectangle {
    id: view
    objectName: "profileView"
    property AccountStore accounts: Environment.accounts
    readonly property alias editor: editor
    readonly property alias saveButton: saveButton
    readonly property alias backButton: backButton
    readonly property alias nameField: nameField
    readonly property alias bioInput: bioInput
    readonly property alias linkedinField: linkedinField
    readonly property alias phoneField: phoneField
    readonly property alias photoPicker: photoPicker
    signal dismiss()

    implicitWidth: 540
    implicitHeight: 660
    color: Theme.palette.page
    radius: 16
    clip: true

    ProfileEditor {
        id: editor
        accounts: view.accounts
    }
    Connections {
        target: editor
        function onDismissRequested() { view.dismiss() }
    }

    PallixFileDialog {
        id: photoPicker
        title: "Choose a profile photo"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.tif *.tiff)"]
        currentFolder: StandardFolders.pictures
        onAccepted: editor.chooseAvatar(photoPicker.selectedFile)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The header bar: Back, the title, Save.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            PallixIconButton {
                id: backButton
                objectName: "profileBack"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                enabled: !editor.busy
                outlined: true
                boxSize: 44
                symbol: "chevron.left"
                symbolSize: 22
                symbolWeight: Font.DemiBold
                help: "Back"
                onClicked: view.dismiss()
            }
            Text {
                anchors.centerIn: parent
                text: "Profile"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.palette.text
                Accessible.role: Accessible.Heading
            }
            PallixPrimaryButton {
                id: saveButton
                objectName: "profileSave"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                controlSize: "small"
                text: editor.saving ? "" : "Save"
                Accessible.name: "Save"
                enabled: editor.canSave
                implicitWidth: Math.max(66, implicitContentWidth + leftPadding + rightPadding)
                onClicked: editor.save()
                PallixSpinner {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    lineWidth: 2
                    color: Theme.palette.onAction
                    running: editor.saving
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

        ScrollView {
            id: scroll
            objectName: "profileScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 16

                Item { Layout.preferredHeight: 0 }

                // The photo card.
                Rectangle {
                    objectName: "profilePhotoCard"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: photoColumn.implicitHeight + 32
                    radius: 20
                    color: Qt.alpha(Theme.palette.surface, 0.88)
                    border.width: 1
                    border.color: Qt.alpha(Theme.palette.action, 0.12)
                    antialiasing: true

                    ColumnLayout {
                        id: photoColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 16
                        spacing: 14

                        RowLayout {
                            spacing: 14
                            Layout.fillWidth: true
                            Item {
                                id: avatarBox
                                objectName: "profileAvatar"
                                readonly property string shows: editor.avatarMode === "pending" && !pendingImage.valid ? "initials" : editor.avatarMode
                                Layout.preferredWidth: 68
                                Layout.preferredHeight: 68
                                Layout.alignment: Qt.AlignTop
                                PallixImage {
                                    id: pendingImage
                                    anchors.fill: parent
                                    circular: true
                                    data: editor.pendingAvatarData
                                    visible: avatarBox.shows === "pending"
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: width / 2
                                    color: Theme.palette.mint
                                    visible: avatarBox.shows === "initials"
                                    antialiasing: true
                                    Text {
                                        anchors.centerIn: parent
                                        text: editor.initials
                                        textFormat: Text.PlainText
                                        font.pixelSize: 68 * 0.34
                                        font.weight: Font.Medium
                                        color: Qt.rgba(0, 0, 0, 0.72)
                                    }
                                }
                                AvatarView {
                                    visible: avatarBox.shows === "avatar"
                                    accounts: view.accounts
                                    user: editor.user
                                    fallbackName: editor.previewName
                                    size: 68
                                    presenceRing: Theme.palette.page
                                }
                            }
                            ColumnLayout {
                                spacing: 5
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                Text {
                                    objectName: "profilePreviewName"
                                    text: editor.previewName
                                    textFormat: Text.PlainText
                                    font.pixelSize: 18
                                    font.weight: Font.DemiBold
                                    color: Theme.palette.text
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                Text {
                                    objectName: "profileHandle"
                                    text: editor.handle
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.palette.mutedText
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                Text {
                                    objectName: "profileBioPreview"
                                    text: editor.bioPreview
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: Theme.palette.mutedText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 3
                                    elide: Text.ElideRight
                                    lineHeight: 1.1
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: Math.ceil(fontMetrics.lineSpacing * 1.1 * 3)
                                    FontMetrics {
                                        id: fontMetrics
                                        font.pixelSize: 13
                                    }
                                }
                            }
                        }

                        RowLayout {
                            spacing: 16
                            Layout.fillWidth: true
                            ProfileLinkButton {
                                id: choosePhoto
                                objectName: "profileChoosePhoto"
                                symbol: "camera"
                                text: editor.hasPhoto ? "Change photo" : "Add photo"
                                enabled: !editor.busy
                                onClicked: photoPicker.open()
                            }
                            ProfileLinkButton {
                                objectName: "profileRemovePhoto"
                                visible: editor.hasPhoto
                                text: "Remove"
                                tint: Theme.palette.danger
                                enabled: !editor.busy
                                onClicked: editor.removePhoto()
                            }
                            Item { Layout.fillWidth: true }
                            PallixSpinner {
                                objectName: "profilePreparing"
                                running: editor.preparingAvatar
                                lineWidth: 2
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                            }
                        }

                        ErrorBanner {
                            objectName: "profileAvatarError"
                            visible: editor.avatarError.length > 0
                            text: editor.avatarError
                        }
                    }
                }

                ErrorBanner {
                    objectName: "profileGeneralError"
                    visible: editor.generalError.length > 0
                    text: editor.generalError
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                }

                // Name and bio.
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: nameColumn.implicitHeight + 28
                    radius: 12
                    color: Theme.palette.surface
                    border.width: 1
                    border.color: Theme.palette.line
                    antialiasing: true

                    ColumnLayout {
                        id: nameColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 14
                        spacing: 12

                        ProfileField {
                            id: nameField
                            objectName: "profileDisplayName"
                            title: "Display name"
                            value: editor.displayName
                            count: editor.displayNameCount
                            limit: 120
                            placeholder: "Your name"
                            error: editor.displayNameError
                            Layout.fillWidth: true
                            onEdited: text => editor.editDisplayName(text)
                        }

                        ColumnLayout {
                            spacing: 6
                            Layout.fillWidth: true
                            RowLayout {
                                spacing: 0
                                Layout.fillWidth: true
                                Text {
                                    text: "Bio"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: Theme.palette.text
                                }
                                Item { Layout.fillWidth: true }
                                Text {
                                    objectName: "profileBioCounter"
                                    text: editor.bioCount + "/1000"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: editor.bioCount > 1000 ? Theme.palette.danger : Theme.palette.mutedText
                                }
                            }
                            ScrollView {
                                id: bioScroll
                                Layout.fillWidth: true
                                Layout.preferredHeight: 82
                                clip: true
                                PallixTextArea {
                                    id: bioInput
                                    objectName: "profileBio"
                                    placeholderText: "A little about you and what you work on."
                                    font.pixelSize: 13
                                    topPadding: 9
                                    bottomPadding: 9
                                    // True while a typed change goes to the editor.
                                    property bool editing: false
                                    Accessible.name: "Bio"
                                    Component.onCompleted: bioInput.text = editor.bio
                                    onTextChanged: {
                                        if (bioInput.text === editor.bio)
                                            return
                                        bioInput.editing = true
                                        editor.editBio(bioInput.text)
                                        bioInput.editing = false
                                        if (bioInput.text !== editor.bio) {
                                            const cursor = bioInput.cursorPosition
                                            bioInput.text = editor.bio
                                            bioInput.cursorPosition = Math.min(cursor, bioInput.length)
                                        }
                                    }
                                    Connections {
                                        target: editor
                                        function onChanged() {
                                            if (!bioInput.editing && bioInput.text !== editor.bio)
                                                bioInput.text = editor.bio
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // Contact details.
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: contactColumn.implicitHeight + 28
                    radius: 12
                    color: Theme.palette.surface
                    border.width: 1
                    border.color: Theme.palette.line
                    antialiasing: true

                    ColumnLayout {
                        id: contactColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 14
                        spacing: 12

                        RowLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Text {
                                text: "Contact"
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.palette.text
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                text: "Optional"
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: Theme.palette.mutedText
                            }
                        }
                        ProfileField {
                            id: linkedinField
                            objectName: "profileLinkedin"
                            title: "LinkedIn"
                            value: editor.linkedinURL
                            count: editor.linkedinCount
                            limit: 500
                            placeholder: "https://www.linkedin.com/in/your-name"
                            error: editor.linkedinError
                            Layout.fillWidth: true
                            onEdited: text => editor.editLinkedinURL(text)
                        }
                        ProfileField {
                            id: phoneField
                            objectName: "profilePhone"
                            title: "Phone"
                            value: editor.phone
                            count: editor.phoneCount
                            limit: 50
                            placeholder: "+47 000 00 000"
                            Layout.fillWidth: true
                            onEdited: text => editor.editPhone(text)
                        }
                        ColumnLayout {
                            objectName: "profileEmail"
                            visible: editor.showsEmail
                            spacing: 4
                            Layout.fillWidth: true
                            Text {
                                text: "Email"
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Theme.palette.text
                            }
                            TextEdit {
                                text: editor.email
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                font.pixelSize: 13
                                color: Theme.palette.mutedText
                                selectionColor: Theme.palette.selection
                                wrapMode: TextEdit.Wrap
                                Layout.fillWidth: true
                            }
                            Text {
                                text: "Managed by your Space."
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: Theme.palette.mutedText
                            }
                        }
                    }
                }

                Item { Layout.preferredHeight: 0 }
            }
        }
    }
}
