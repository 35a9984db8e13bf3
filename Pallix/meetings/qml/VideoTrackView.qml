import QtQuick
import QtMultimedia
import Pallix

// One video track on screen, filling its frame (a portrait picture in a landscape frame is shown
// whole) or, with `fit`, shown whole and centred. Only the own camera is mirrored. Stays attached
// while invisible (opacity 0), so hiding a tile never restarts its video.
Item {
    id: root

    property var track: null
    property bool mirrored: false
    property bool fit: false
    readonly property size videoSize: renderer.videoSize
    readonly property alias renderer: renderer
    // The picture's size in this frame; the renderer's ratio, or the frame's own until one arrives.
    readonly property size pictureSize: {
        const a = renderer.aspect // re-evaluated when the ratio changes
        return root.fit ? renderer.fitSize(root.width, root.height) : renderer.fillSize(root.width, root.height)
    }

    clip: !fit

    VideoOutput {
        id: output
        objectName: "videoOutput"
        anchors.centerIn: parent
        width: root.pictureSize.width
        height: root.pictureSize.height
        fillMode: VideoOutput.Stretch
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
