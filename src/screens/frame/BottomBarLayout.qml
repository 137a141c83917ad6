import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Provider
import Korvel.Theme
import Korvel.Routes

// Every platform but Windows: the four screens kept alive in a stack, of which only the
// current one is visible, above a bottom bar whose selected destination sits on a pill.
ColumnLayout {
    id: root
    property var menuState
    property var destinations
    spacing: 0

    function popToRoot(index) {} // no stacks of their own here

    StackLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        currentIndex: root.menuState.currentTab
        Repeater {
            model: 4
            delegate: Loader {
                id: tabLoader
                required property int index
                sourceComponent: tabLoader.index === 1 ? emptyTab : tabScreen
                Component {
                    id: tabScreen
                    ScreenHost { source: ScreenRoutes.tabScreen(tabLoader.index) }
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

    Rectangle {
        id: bottomBar
        objectName: "bottomBar"
        Layout.fillWidth: true
        Layout.preferredHeight: 56 + 16
        color: Themes.background

        // Messages show above the tabs, never over them; at the window's bottom again once
        // the tabs are gone (signed out).
        Binding {
            target: SnackBar
            property: "bottomInset"
            value: bottomBar.visible ? bottomBar.height : 0
        }
        Component.onDestruction: SnackBar.bottomInset = 0

        RowLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 0
            Repeater {
                model: root.destinations
                delegate: Item {
                    id: slot
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === root.menuState.currentTab
                    objectName: "bottomBar" + modelData.label
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Rectangle {
                        id: pill
                        objectName: "pill"
                        anchors.centerIn: parent
                        height: content.implicitHeight + 20
                        width: content.implicitWidth + 32
                        radius: height / 2
                        color: slot.selected ? Themes.highlight : "transparent"
                        Behavior on width {
                            enabled: !SettingsProvider.eInkMode
                            NumberAnimation { duration: 500; easing.type: Easing.OutQuint }
                        }
                        Behavior on color {
                            enabled: !SettingsProvider.eInkMode
                            ColorAnimation { duration: 500; easing.type: Easing.OutQuint }
                        }

                        Row {
                            id: content
                            anchors.centerIn: parent
                            spacing: 8
                            Item {
                                width: 24
                                height: 24
                                anchors.verticalCenter: parent.verticalCenter
                                MaterialIcon {
                                    anchors.centerIn: parent
                                    visible: !(slot.index === 1 && root.menuState.uploading)
                                    name: slot.modelData.icon
                                    color: Themes.secondary
                                }
                                BusyIndicator {
                                    objectName: "uploadBusy"
                                    Material.accent: Themes.secondary
                                    anchors.centerIn: parent
                                    width: 20
                                    height: 20
                                    padding: 0
                                    visible: slot.index === 1 && root.menuState.uploading
                                    running: visible
                                }
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: slot.selected
                                text: slot.modelData.label
                                color: Themes.secondary
                            }
                        }
                    }
                    MouseArea {
                        id: tapArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        Accessible.name: slot.modelData.label
                        onClicked: root.menuState.selectTab(slot.index)
                    }
                    ToolTip {
                        visible: tapArea.containsMouse
                        text: slot.modelData.label + " (" + slot.modelData.shortcut + ")"
                        delay: Qt.styleHints.mousePressAndHoldInterval
                        y: -height - 4
                        x: (slot.width - width) / 2
                    }
                }
            }
        }
    }
}
