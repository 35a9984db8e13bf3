import QtQuick
import QtMultimedia
import Pallix

// One video track on screen. Stays attached while invisible (opacity 0), so hiding a tile never
// restarts its video.
Item {
    id: root

    property var track: null
    property bool mirrored: false
    property int fillMode: VideoOutput.PreserveAspectCrop
    readonly property size videoSize: renderer.videoSize

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: root.fillMode
        transform: Scale {
            origin.x: output.width / 2
            xScale: root.mirrored ? -1 : 1
        }
    }

    VideoTrackRenderer {
        id: renderer
        track: root.track
        videoSink: output.videoSink
    }
}
