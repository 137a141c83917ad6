import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Korvel.Listening

// The seek bar, four layers: the buffered position, the playing position (which follows
// a drag instead of the player until the drag ends), the position and the remaining time.
Item {
    id: root
    property alias duration: seek.duration
    property alias position: seek.position
    property alias bufferedPosition: seek.bufferedPosition
    signal changeEnd(real positionMs)

    implicitHeight: 64

    SeekBarState {
        id: seek
        onChangeEnd: (positionMs) => root.changeEnd(positionMs)
    }

    Slider {
        id: buffered
        objectName: "bufferedSlider"
        anchors.left: parent.left
        anchors.right: parent.right
        y: 0
        enabled: false
        Accessible.ignored: true
        from: 0
        to: seek.sliderMaximum
        value: seek.bufferedValue
        handle: Item {}
        background: Item {
            x: buffered.leftPadding
            y: buffered.topPadding + buffered.availableHeight / 2 - 1
            width: buffered.availableWidth
            height: 2
            Rectangle { anchors.fill: parent; color: "#E0E0E0" }
            Rectangle {
                width: buffered.visualPosition * parent.width
                height: parent.height
                color: "#BBDEFB"
            }
        }
    }

    Slider {
        id: playing
        objectName: "positionSlider"
        Accessible.name: "Position"
        Accessible.description: seek.positionText + " played, " + seek.remainingText + " left"
        anchors.left: parent.left
        anchors.right: parent.right
        y: 0
        from: 0
        to: seek.sliderMaximum
        value: seek.positionValue
        onMoved: seek.drag(value)
        onPressedChanged: if (!pressed) seek.endDrag()
        background: Item {
            x: playing.leftPadding
            y: playing.topPadding + playing.availableHeight / 2 - 1
            width: playing.availableWidth
            height: 2
            Rectangle {
                width: playing.visualPosition * parent.width
                height: parent.height
                color: Material.accent
            }
        }
    }

    Label {
        objectName: "positionText"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.bottom: parent.bottom
        font.pixelSize: 12
        text: seek.positionText
    }
    Label {
        objectName: "remainingText"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.bottom: parent.bottom
        font.pixelSize: 12
        text: seek.remainingText
    }
}
