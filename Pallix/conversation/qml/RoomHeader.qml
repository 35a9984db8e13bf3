import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The header row of the room screen: badge or avatar, title, "Shared", subtitle and the room's
// actions.
PallixConversationHeader {
    id: header
    required property RoomScreenModel room
    signal showContent()
    signal showDetails()

    component SymbolButton: PallixIconButton {
        outlined: true
        boxSize: 44
        symbolWeight: Font.Medium
    }

    RowLayout {
        anchors.fill: parent
        spacing: 12

        Rectangle {
            visible: header.room.isChannel
            implicitWidth: 36
            implicitHeight: 36
            radius: 10
            color: Theme.palette.well
            Symbol {
                anchors.centerIn: parent
                name: header.room.badgeSymbol
                size: 18
                font.weight: Font.Medium
                color: Theme.palette.secondaryText
            }
        }
        AvatarView {
            visible: !header.room.isChannel
            user: header.room.counterpart === undefined ? null : header.room.counterpart
            fallbackName: header.room.title
            size: 36
            presenceRing: Theme.palette.canvas
        }

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    text: header.room.title
                    textFormat: Text.PlainText
                    font.family: Theme.displayFont
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: Theme.palette.text
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: implicitWidth > parent.width - 80
                }
                RowLayout {
                    visible: header.room.isShared
                    spacing: 3
                    Symbol {
                        name: "arrow.left.arrow.right"
                        size: 10
                        color: Theme.palette.successText
                    }
                    Text {
                        text: "Shared"
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Theme.palette.successText
                    }
                }
                Item { Layout.fillWidth: true }
            }
            Text {
                text: header.room.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.palette.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }

        SymbolButton {
            visible: header.room.showsContentButton
            symbol: "square.grid.2x2"
            help: "Links & widgets"
            onClicked: header.showContent()
        }
        SymbolButton {
            visible: header.room.canStartMeeting
            enabled: !header.room.startingCall
            symbol: "video.fill"
            help: "Start a meeting"
            onClicked: header.room.startMeeting()
        }
        SymbolButton {
            enabled: !header.room.updatingFavorite
            symbol: header.room.favorite ? "star.fill" : "star"
            help: header.room.favorite ? "Remove from Favorites" : "Add to Favorites"
            Accessible.description: header.room.favorite ? "Favorite" : "Not a favorite"
            onClicked: header.room.toggleFavorite()
        }
        AbstractButton {
            id: details
            implicitHeight: 44
            implicitWidth: detailsRow.implicitWidth + 24
            hoverEnabled: true
            Accessible.name: "Conversation details, " + header.room.memberCountText
            Accessible.role: Accessible.Button
            ToolTip.visible: hovered
            ToolTip.text: "Show conversation details"
            ToolTip.delay: 600
            background: PallixOutline { radius: height / 2 }
            contentItem: Item {
                RowLayout {
                    id: detailsRow
                    anchors.centerIn: parent
                    spacing: 6
                    Symbol {
                        name: "person.2"
                        size: 14
                        color: Theme.palette.action
                    }
                    Text {
                        text: header.room.memberCount
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.palette.action
                    }
                }
            }
            onClicked: header.showDetails()
        }
    }
}
