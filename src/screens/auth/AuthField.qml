import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme
import Korvel.Auth

// A form field of the sign-in screens: a leading icon, the text, and the field's
// message under it when its validator refused the text.
ColumnLayout {
    id: root
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias echoMode: field.echoMode
    property alias inputMethodHints: field.inputMethodHints
    property alias field: field
    property string iconName
    property string error
    // Enter in this field sends the form (the screen handles accepted()); in the others it
    // moves on to the next field.
    property bool submits: false
    signal accepted()

    spacing: 2

    TextField {
        id: field
        Layout.fillWidth: true
        leftPadding: 44
        selectByMouse: true
        Accessible.name: root.placeholderText
        onAccepted: {
            root.accepted()
            if (!root.submits)
                field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        }

        MaterialIcon {
            name: root.iconName
            color: Themes.onBackground
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    DataLabel {
        objectName: "fieldError"
        visible: root.error !== ""
        text: root.error
        color: Themes.dark ? "#F2B8B5" : "#B3261E" // the error colours of the light and dark schemes
        font.pixelSize: 12
        Layout.leftMargin: 12
    }
}
