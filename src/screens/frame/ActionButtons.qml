import QtQuick
import Korvel.Theme
import QtQuick.Controls

// Minimise, maximise (or restore) and close, drawn as the window frame's glyphs.
Row {
    id: root
    required property Window window
    readonly property bool maximized: window.visibility === Window.Maximized
    property color iconColor: Themes.onBackground

    component WindowButton: AbstractButton {
        id: button
        property color hoverColor: Qt.rgba(root.iconColor.r, root.iconColor.g, root.iconColor.b, 0.10)
        property color pressColor: Qt.rgba(root.iconColor.r, root.iconColor.g, root.iconColor.b, 0.20)
        default property alias glyph: glyphArea.data

        implicitWidth: 46
        height: parent.height
        hoverEnabled: true
        background: Rectangle {
            color: button.pressed ? button.pressColor : button.hovered ? button.hoverColor : "transparent"
        }
        Item {
            id: glyphArea
            width: 10
            height: 10
            anchors.centerIn: parent
        }
    }

    WindowButton {
        objectName: "minimizeButton"
        Accessible.name: "Minimize"
        onClicked: root.window.showMinimized()
        Rectangle { width: 10; height: 1; y: 5; color: root.iconColor }
    }

    WindowButton {
        objectName: "maximizeButton"
        Accessible.name: root.maximized ? "Restore" : "Maximize"
        onClicked: root.maximized ? root.window.showNormal() : root.window.showMaximized()
        Rectangle {
            visible: root.maximized
            x: 2; width: 8; height: 8
            color: "transparent"; border.color: root.iconColor; border.width: 1
        }
        Rectangle {
            x: root.maximized ? 0 : 0
            y: root.maximized ? 2 : 0
            width: root.maximized ? 8 : 10
            height: root.maximized ? 8 : 10
            color: root.maximized ? Themes.dialogBackground : "transparent"
            border.color: root.iconColor; border.width: 1
        }
    }

    WindowButton {
        objectName: "closeButton"
        Accessible.name: "Close"
        hoverColor: "#D32F2F"
        pressColor: "#B71C1C"
        onClicked: root.window.close()
        Repeater {
            model: [45, -45]
            Rectangle {
                required property int modelData
                width: 13; height: 1
                anchors.centerIn: parent
                rotation: modelData
                color: root.iconColor
                antialiasing: true
            }
        }
    }
}
