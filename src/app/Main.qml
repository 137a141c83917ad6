import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Korvel.Core
import Korvel.Theme
import Korvel.App

// The application root: themed window, the Windows title strip, and the nested
// navigator whose first page is the sign-in gate.
ApplicationWindow {
    id: appWindow
    objectName: "korvelWindow"
    width: 1280
    height: 800
    minimumWidth: 420
    minimumHeight: 520
    visible: !Platform.isWindows // on Windows start-up centres the window, then shows it
    flags: Platform.isWindows ? (Qt.Window | Qt.FramelessWindowHint) : Qt.Window
    title: AppLocalizations.appTitle

    // The theme in force; it follows the settings with a 200 ms cross-fade.
    property int shownTheme: Themes.materialTheme
    Material.theme: shownTheme
    Material.background: Themes.background
    color: Themes.background

    Connections {
        target: Themes
        function onChanged() {
            if (Themes.materialTheme === appWindow.shownTheme)
                return
            appWindow.contentItem.grabToImage(function (snapshot) {
                themeSnapshot.source = snapshot.url
                themeSnapshot.opacity = 1
                appWindow.shownTheme = Themes.materialTheme
                themeFade.restart()
            })
        }
    }

    // The first frame is the window's background alone; the navigator and its gate (which
    // shows its own progress while a stored session is restored) are built once it is
    // drawn, so that the window appears as soon as it can.
    FirstFrame {
        id: firstFrame
        window: appWindow
    }

    // The navigator (on Windows under the window's own title strip) and the message bar, by
    // their addresses: compiled after the first frame, and the strip only where it shows.
    Loader {
        anchors.fill: parent
        active: firstFrame.drawn
        source: Platform.isWindows ? "TitledRoot.qml" : "PlainRoot.qml"
    }
    Loader {
        anchors.fill: parent
        z: 1000
        active: firstFrame.drawn
        source: "SnackBarHost.qml"
    }

    Image {
        id: themeSnapshot
        anchors.fill: parent
        opacity: 0
        visible: opacity > 0
        NumberAnimation on opacity {
            id: themeFade
            running: false
            to: 0
            duration: Themes.themeChangeMillis
        }
    }
}
