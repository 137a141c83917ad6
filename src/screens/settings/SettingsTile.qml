import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme

// One tile of a settings list: leading icon, title, optional description, and at the end
// a value text, a navigation arrow or a switch. The switch shows `checked` and never
// flips on its own: the tile reports the click and the state decides.
ItemDelegate {
    id: root
    property string iconName
    property string description
    property string value
    property bool arrow: false
    property bool hasSwitch: false
    property bool switchOn: false
    readonly property alias switchItem: toggle

    Layout.fillWidth: true
    // Reached with Tab like any button, pressed with Space or Enter.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    horizontalPadding: 16
    verticalPadding: 10

    contentItem: RowLayout {
        spacing: 16
        MaterialIcon {
            visible: root.iconName !== ""
            name: root.iconName
            color: Themes.onBackground
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            DataLabel {
                Layout.fillWidth: true
                text: root.text
                font.pixelSize: 16
                elide: Text.ElideRight
            }
            DataLabel {
                Layout.fillWidth: true
                visible: root.description !== ""
                text: root.description
                color: "grey"
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        DataLabel {
            objectName: root.objectName + "Value"
            visible: root.value !== ""
            text: root.value
            color: "grey"
        }
        MaterialIcon {
            visible: root.arrow
            name: "chevron_right"
            color: "grey"
        }
        Switch {
            id: toggle
            objectName: root.objectName + "Switch"
            visible: root.hasSwitch
            checkable: false
            focusPolicy: Qt.NoFocus // the tile itself takes the keyboard
            checked: root.switchOn
            Accessible.name: root.text
            onClicked: root.clicked()
        }
    }
}
