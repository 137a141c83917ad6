import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme
import Korvel.Reading

// The reading settings sheet: a working copy of the settings and the layout, changed by
// its controls; Save hands both back, Close (or Esc) drops them.
Popup {
    id: root
    property var settings
    property var layout
    signal saved(var settings, var layout)
    signal closeClicked()

    modal: true
    dim: true
    focus: true // takes the keyboard while open: Esc closes it, Tab moves through it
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
        initialLayout: root.layout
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
        GridLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            columns: 2
            columnSpacing: 16
            rowSpacing: 6

            Label { text: "Font" }
            ComboBox {
                objectName: "fontBox"
                Layout.fillWidth: true
                model: sheet.fontChoices
                currentIndex: sheet.fontIndex
                onActivated: index => sheet.fontIndex = index
                Accessible.name: "Font"
            }
            Label { text: "Font size" }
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
                Accessible.name: "Font size"
                ToolTip {
                    parent: sizeSlider.handle
                    visible: sizeSlider.pressed
                    text: sheet.fontSizeLabel
                }
            }
            Label { text: "Line spacing" }
            Slider {
                id: lineSlider
                objectName: "lineHeightSlider"
                Layout.fillWidth: true
                from: 1.2
                to: 2.0
                stepSize: 0.1
                snapMode: Slider.SnapAlways
                value: sheet.lineHeight
                onMoved: sheet.lineHeight = value
                Accessible.name: "Line spacing"
                ToolTip {
                    parent: lineSlider.handle
                    visible: lineSlider.pressed
                    text: sheet.lineHeightLabel
                }
            }
            Label { text: "Margins" }
            ComboBox {
                objectName: "marginsBox"
                Layout.fillWidth: true
                model: ["Narrow", "Medium", "Wide"]
                currentIndex: sheet.marginsIndex
                onActivated: index => sheet.marginsIndex = index
                Accessible.name: "Margins"
            }
            Label { text: "Columns" }
            Switch {
                objectName: "columnsSwitch"
                text: "Two on wide windows"
                checked: sheet.twoColumns
                onToggled: sheet.twoColumns = checked
            }
            Label { text: "Theme" }
            ComboBox {
                objectName: "themeBox"
                Layout.fillWidth: true
                model: ["Light", "Dark"]
                currentIndex: sheet.themeIndex
                onActivated: index => sheet.theme = sheet.themeValue(index)
                Accessible.name: "Theme"
            }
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
                onClicked: root.saved(sheet.settings, sheet.layout)
            }
        }
    }
}
