import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme
import Korvel.Reading

// The reading settings sheet: a working copy of the settings, changed by the font size
// slider and the theme drop-down; Save hands it back, Close drops it.
Popup {
    id: root
    property var settings
    signal saved(var settings)
    signal closeClicked()

    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 400
    padding: 20
    background: Rectangle { color: Themes.dialogBackground; radius: 12 }

    enter: Transition { NumberAnimation { property: "y"; from: root.parent ? root.parent.height : 0; duration: Themes.pageTransitions ? 200 : 0 } }

    BottomSheetWidgetState {
        id: sheet
        initial: root.settings
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 5
            MaterialIcon { name: "settings"; size: 22; color: Themes.onBackground }
            Label { text: "Settings"; font.pixelSize: 20; font.weight: Font.Bold }
        }
        Rectangle { Layout.fillWidth: true; Layout.topMargin: 17; Layout.bottomMargin: 17; height: 1; color: "#424242" }
        Label { Layout.alignment: Qt.AlignHCenter; text: "Font size" }
        Slider {
            id: sizeSlider
            objectName: "fontSizeSlider"
            Layout.fillWidth: true
            from: 10
            to: 32
            stepSize: 2
            snapMode: Slider.SnapAlways
            value: sheet.fontSize
            onMoved: sheet.fontSize = value
            ToolTip {
                parent: sizeSlider.handle
                visible: sizeSlider.pressed
                text: sheet.fontSizeLabel
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.topMargin: 10; Layout.bottomMargin: 10; height: 1; color: "#424242" }
        Label { Layout.alignment: Qt.AlignHCenter; text: "Theme" }
        ComboBox {
            objectName: "themeBox"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            model: ["Light", "Dark"]
            currentIndex: sheet.themeIndex
            onActivated: index => sheet.theme = sheet.themeValue(index)
        }
        Item { Layout.preferredHeight: 15 }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 15
            ElevatedButton {
                objectName: "closeSheetButton"
                label: "Close"
                iconName: "cancel"
                color: "#424242"
                onClicked: root.closeClicked()
            }
            ElevatedButton {
                objectName: "saveSheetButton"
                label: "Save"
                iconName: "save"
                color: "#6741FF"
                onClicked: root.saved(sheet.settings)
            }
        }
    }
}
