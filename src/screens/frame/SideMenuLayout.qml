import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme
import Korvel.Routes

// Windows: the 50-wide side menu with the logo, a divider, and the content area with one
// navigator per tab, of which only the current one is visible; the others keep their pages.
RowLayout {
    id: root
    property var menuState
    property var destinations
    spacing: 0

    function popToRoot(index) {
        const navigator = tabs.itemAt(index).item
        if (navigator)
            navigator.pop(null)
    }

    Rectangle {
        objectName: "sideMenu"
        Layout.preferredWidth: 50
        Layout.fillHeight: true
        color: "transparent"

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Image {
                objectName: "sideMenuLogo"
                source: "qrc:/korvel/images/korvel-icon.png"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                fillMode: Image.PreserveAspectFit
                sourceSize.width: 80
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                Layout.preferredHeight: 1
                color: Themes.onBackground
                opacity: 0.12
            }
            Repeater {
                model: root.destinations
                delegate: ItemDelegate {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: "sideMenu" + modelData.label
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 50
                    Layout.leftMargin: 5
                    Layout.rightMargin: 5
                    padding: 0
                    Accessible.name: modelData.label
                    background: Rectangle {
                        radius: 5
                        color: entry.index === root.menuState.currentTab ? Themes.highlight : "transparent"
                    }
                    contentItem: Item {
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: !(entry.index === 1 && root.menuState.uploading)
                            name: entry.modelData.icon
                            color: Themes.secondary
                            size: 24
                        }
                        BusyIndicator {
                            objectName: "uploadBusy"
                            Material.accent: Themes.secondary
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            padding: 0
                            visible: entry.index === 1 && root.menuState.uploading
                            running: visible
                        }
                    }
                    onClicked: root.menuState.selectTab(index)
                    // Beside the entry, into the content: above it, it would cover the logo.
                    ToolTip {
                        visible: entry.hovered
                        text: entry.modelData.label + " (" + entry.modelData.shortcut + ")"
                        delay: Qt.styleHints.mousePressAndHoldInterval
                        x: entry.width + 8
                        y: (entry.height - height) / 2
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Rectangle {
        Layout.preferredWidth: 1
        Layout.fillHeight: true
        color: Themes.onBackground
        opacity: 0.12
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.menuState.currentTab
            Repeater {
                id: tabs
                model: 4
                delegate: Loader {
                    id: tabLoader
                    required property int index
                    sourceComponent: tabLoader.index === 1 ? emptyTab : tabNavigator
                    Component {
                        id: tabNavigator
                        Navigator {
                            objectName: "tabNavigator" + tabLoader.index
                            initialScreen: ScreenRoutes.tabScreen(tabLoader.index)
                        }
                    }
                    Component {
                        id: emptyTab
                        Item {}
                    }
                }
            }
        }
        OfflineBanner {
            Layout.fillWidth: true
            menuState: root.menuState
        }
        UploadProgress {
            Layout.fillWidth: true
            menuState: root.menuState
        }
    }
}
