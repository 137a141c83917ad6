import QtQuick
import QtQuick.Controls
import Korvel.Utils
import Korvel.Theme

// How far the user is through an item, drawn over its cover: a thin bar along the bottom
// edge of the cover as painted, or a "Finished" badge at its bottom left once at the end;
// nothing while it is not known. The text ("42% read") shows in a tool tip on hover.
Item {
    id: mark
    objectName: "progressMark"
    required property Image cover
    property real progress: -1
    property bool finished
    property string text
    // Off in lists rebuilt under the pointer, where a tool tip can lose its window.
    property bool toolTip: true

    x: cover.x + (cover.width - cover.paintedWidth) / 2
    y: cover.y + (cover.height - cover.paintedHeight) / 2
    width: cover.paintedWidth
    height: cover.paintedHeight
    visible: progress >= 0 && cover.status === Image.Ready
    Accessible.ignored: true

    Rectangle {
        objectName: "progressBar"
        visible: !mark.finished
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 5
        color: "#8C000000"
        Rectangle {
            objectName: "progressFill"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            // A started item always shows a sliver.
            width: Math.max(3, parent.width * Math.min(1, mark.progress))
            color: Themes.dark ? Themes.primary : Qt.lighter(Themes.primary, 1.6)
        }
    }
    Rectangle {
        objectName: "finishedMark"
        visible: mark.finished
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 6
        width: 24
        height: 24
        radius: 12
        color: "#CC000000"
        MaterialIcon {
            anchors.centerIn: parent
            name: "done"
            size: 18
            color: "white"
        }
    }
    HoverHandler { id: hover }
    ToolTip.visible: mark.toolTip && hover.hovered && mark.text.length > 0
    ToolTip.text: mark.text
}
