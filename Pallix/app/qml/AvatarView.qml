import QtQuick
import Pallix

// The circular picture of a person: the photo when one loads, else coloured initials; with an
// optional presence dot.
Item {
    id: avatar
    property var user: null
    property var fallbackName: undefined
    property real size: 32
    property var presence: undefined
    property color presenceRing: Theme.palette.surface
    property AccountStore accounts: Environment.accounts

    readonly property bool dark: Theme.dark
    readonly property real hue: model.hue
    readonly property bool showsPhoto: photo.valid

    // The colour a t of the way from a to b, mixed with their alpha applied (as gradients mix).
    function mixed(a: color, b: color, t: real): color {
        const alpha = a.a + (b.a - a.a) * t
        if (alpha <= 0)
            return "transparent"
        const channel = (x, y) => (x * a.a + (y * b.a - x * a.a) * t) / alpha
        return Qt.rgba(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), alpha)
    }

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: model.accessibilityText

    AvatarModel {
        id: model
        user: avatar.user
        fallbackName: avatar.fallbackName
        presence: avatar.presence
        size: avatar.size
        accounts: avatar.accounts
    }

    // A shared image, not an effect per avatar: a long list shows many of them.
    SoftShadow {
        x: face.x - blur
        y: face.y - blur + Math.max(avatar.size * 0.08, 1)
        width: face.width + 2 * blur
        height: face.height + 2 * blur
        blur: Math.max(avatar.size * 0.18, 2)
        cornerRadius: avatar.size / 2
        color: Qt.hsva(avatar.hue, 0.6, avatar.dark ? 0.08 : 0.35, avatar.dark ? 0.32 : 0.12)
        Accessible.ignored: true
    }
    Item {
        id: face
        width: avatar.size
        height: avatar.size
        Accessible.ignored: true

        // The disc's gradient runs from the square's top-leading to its bottom-trailing corner.
        // It is drawn as a vertical gradient on the disc turned by 45° (the same disc), filled
        // with vertex colours like any rectangle: a gradient shape needs a shader of its own,
        // compiled when the first avatar shows. Along the diagonal the disc covers the
        // corner-to-corner gradient from 14.6 % to 85.4 %.
        Rectangle {
            id: disc
            readonly property color from: avatar.dark ? Qt.hsva(avatar.hue, 0.70, 0.52, 0.2) : Qt.hsva(avatar.hue, 0.92, 0.97, 0.8)
            readonly property color to: avatar.dark ? Qt.hsva(avatar.hue, 0.32, 0.24, 1) : Qt.hsva(avatar.hue, 0.72, 0.87, 1)
            anchors.fill: parent
            visible: !photo.valid
            radius: width / 2
            rotation: -45
            antialiasing: true
            gradient: Gradient {
                GradientStop { position: 0; color: avatar.mixed(disc.from, disc.to, 0.1464) }
                GradientStop { position: 1; color: avatar.mixed(disc.from, disc.to, 0.8536) }
            }
        }
        Text {
            anchors.centerIn: parent
            visible: !photo.valid
            text: model.initials
            textFormat: Text.PlainText
            font.pixelSize: Math.max(avatar.size * 0.36, 10)
            font.weight: Font.DemiBold
            color: avatar.dark ? Qt.hsva(avatar.hue, 0.72, 0.88, 1) : Qt.hsva(avatar.hue, 0.52, 0.28, 1)
        }
        PallixImage {
            id: photo
            anchors.fill: face
            circular: true
            data: model.imageData
            visible: valid
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.hsva(avatar.hue, avatar.dark ? 0.65 : 0.62, avatar.dark ? 0.70 : 0.54, 0.18)
            antialiasing: true
        }
    }
    Item {
        id: dotBox
        visible: avatar.presence !== undefined && avatar.presence !== null
        width: model.dotDiameter + 2 * model.dotRing
        height: width
        x: avatar.size - width + model.dotRing
        y: avatar.size - height + model.dotRing
        Accessible.ignored: true

        Rectangle {
            anchors.centerIn: parent
            width: model.dotDiameter
            height: width
            radius: width / 2
            color: avatar.presence === true ? Theme.palette.online : Theme.palette.offline
            border.width: model.dotRing
            border.color: avatar.presenceRing
            antialiasing: true
        }
    }
}
