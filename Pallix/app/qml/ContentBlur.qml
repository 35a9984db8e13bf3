import QtQuick

// A Gaussian blur for `layer.effect: ContentBlur {}`, in two passes (across, then down) with
// shaders compiled at build time: nothing is generated or compiled when it first shows.
Item {
    id: blur
    property var source
    // About the radius, in pixels, over which a point spreads.
    property real radius: 10

    ShaderEffect {
        id: across
        anchors.fill: parent
        property var source: blur.source
        readonly property vector2d delta: Qt.vector2d(blur.radius / 4 / Math.max(width, 1), 0)
        fragmentShader: "qrc:/qt/qml/Pallix/shaders/gaussianblur.frag.qsb"
    }
    ShaderEffectSource {
        id: acrossTexture
        sourceItem: across
        hideSource: true
        visible: false
    }
    ShaderEffect {
        anchors.fill: parent
        property var source: acrossTexture
        readonly property vector2d delta: Qt.vector2d(0, blur.radius / 4 / Math.max(height, 1))
        fragmentShader: "qrc:/qt/qml/Pallix/shaders/gaussianblur.frag.qsb"
    }
}
