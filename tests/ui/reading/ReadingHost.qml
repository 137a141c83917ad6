import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Korvel.Theme
import Korvel.Frame

// The app's navigator in a window of the app's size and theme, for pushing reading screens.
ApplicationWindow {
    id: root
    width: 1100
    height: 760
    visible: true
    Material.theme: Themes.materialTheme
    Material.background: Themes.background
    color: Themes.background

    function push(url, properties) {
        return navigator.pushScreen(url, properties)
    }
    readonly property int depth: navigator.depth

    Navigator {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
    }
}
