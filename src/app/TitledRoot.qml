import QtQuick
import Korvel.Frame

// The root on Windows: the navigator under the window's own title strip.
CustomTitleBar {
    window: Window.window
    Navigator {
        objectName: "navigator"
        anchors.fill: parent
        initialScreen: Qt.resolvedUrl("HomePage.qml")
    }
}
