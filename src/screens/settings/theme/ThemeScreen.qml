import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Theme
import Korvel.Settings

// "Themes": system, light or dark. A choice sets the theme mode and closes the screen.
Page {
    id: root
    objectName: "themeScreen"
    title: "Themes"

    ThemeScreenState { id: logic }

    header: AppBar {
        title: root.title
        showBack: true
        onBackClicked: Navigation.navigatorOf(root).popScreen(root)
    }

    function choose(mode) {
        logic.choose(mode)
        Navigation.navigatorOf(root).popScreen(root)
    }

    ColumnLayout {
        width: Math.min(parent.width, 720)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 0
        SettingsSection {
            title: "Application Theme"
            SettingsTile {
                objectName: "systemThemeTile"
                text: "System"
                value: logic.systemDescription
                onClicked: root.choose(0)
            }
            SettingsTile {
                objectName: "lightThemeTile"
                text: "Light"
                onClicked: root.choose(1)
            }
            SettingsTile {
                objectName: "darkThemeTile"
                text: "Dark"
                onClicked: root.choose(2)
            }
        }
    }
}
