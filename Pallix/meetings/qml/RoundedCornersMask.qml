import QtQuick

// A layer effect that rounds the corners of the item it draws: `layer.effect: RoundedCornersMask {}`.
ShaderEffect {
    property var source
    property real radius: 14
    readonly property size size: Qt.size(width, height)
    fragmentShader: "qrc:/qt/qml/Pallix/shaders/roundedcorners.frag.qsb"
}
