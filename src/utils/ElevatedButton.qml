import QtQuick
import QtQuick.Controls
import Korvel.Theme

// The standard action button of the screens: 150 × 40, flat, corners of radius 10,
// a white icon of size 20, a gap of 5 and a white label of size 12. Reached with Tab,
// ringed while it has the keyboard, pressed with Space or Enter.
Button {
    id: root
    property string iconName
    property string label
    property color color

    implicitWidth: 150
    implicitHeight: 40
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    flat: true
    Accessible.name: label
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Rectangle {
        radius: 10
        color: root.down ? Qt.darker(root.color, 1.15) : root.color
        border.width: root.visualFocus ? 2 : 0
        border.color: Themes.onBackground
    }

    contentItem: Item {
        Row {
            spacing: 5
            anchors.centerIn: parent

            MaterialIcon {
                name: root.iconName
                size: 20
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.label
                color: "white"
                font.pixelSize: 12
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
