import QtQuick
import Pallix

// A linear gradient from the top-leading to the bottom-trailing corner.
// Drawn as a vertical gradient on a rectangle turned to the diagonal, which the scene graph fills
// with vertex colours like any other rectangle: a gradient shape needs a shader of its own, and
// compiling it held up the first frames under software rendering.
Item {
    id: wash
    property color startColor: "transparent"
    property color middleColor: "transparent"
    property color endColor: "transparent"
    property bool threeStops: false

    Accessible.ignored: true
    clip: true

    Rectangle {
        id: band
        readonly property real diagonal: Math.hypot(wash.width, wash.height)
        // The band overhangs the corners it touches, so that no edge pixel is left unpainted.
        readonly property real overhang: 2
        // Position along the band of a point that far along the corner-to-corner line.
        function along(t) { return (overhang + t * diagonal) / height }

        visible: diagonal > 0
        // The band's axis runs from corner to corner; across it, it covers the other two corners.
        width: diagonal > 0 ? 2 * wash.width * wash.height / diagonal + 2 * overhang : 0
        height: diagonal + 2 * overhang
        x: (wash.width - width) / 2
        y: (wash.height - height) / 2
        rotation: -Math.atan2(wash.width, wash.height) * 180 / Math.PI
        gradient: Gradient {
            GradientStop { position: band.along(0); color: wash.startColor }
            GradientStop { position: band.along(wash.threeStops ? 0.5 : 1); color: wash.threeStops ? wash.middleColor : wash.endColor }
            GradientStop { position: band.along(1); color: wash.endColor }
        }
    }
}
