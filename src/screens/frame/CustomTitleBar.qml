import QtQuick
import Korvel.Core
import Korvel.Theme
import QtQuick.Controls

// The window's own title strip on Windows: drag to move, double-click to maximise or
// restore, and the three window buttons at the right. The content fills the rest; the
// window's edges resize it.
Item {
    id: root
    required property Window window
    default property alias content: contentArea.data
    // As high as the system's own caption at the window's scale.
    readonly property real stripHeight: WindowFrame.captionHeight(window, Screen.devicePixelRatio)

    Rectangle {
        id: strip
        objectName: "titleStrip"
        width: parent.width
        height: root.stripHeight
        color: Themes.dialogBackground

        MouseArea {
            id: dragArea
            anchors.fill: parent
            anchors.rightMargin: buttons.width
            onPressed: root.window.startSystemMove()
            onDoubleClicked: root.window.visibility === Window.Maximized ? root.window.showNormal()
                                                                        : root.window.showMaximized()
        }

        ActionButtons {
            id: buttons
            window: root.window
            anchors.right: parent.right
            height: parent.height
        }
    }

    Item {
        id: contentArea
        anchors.top: strip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    ResizeEdges {
        anchors.fill: parent
        z: 1
        window: root.window
    }
}
