import QtQuick
import QtQuick.Controls
import Korvel.Utils

// "Error" with the code and message of a reader that could not be set up.
Dialog {
    id: root
    property var screen

    objectName: "readerErrorDialog"
    title: "Error"
    modal: true
    focus: true // takes the keyboard while open: Tab reaches Continue
    anchors.centerIn: parent
    width: Math.min(520, parent ? parent.width - 40 : 520)
    visible: screen ? screen.errorShown : false
    closePolicy: Popup.NoAutoClose

    DataLabel {
        objectName: "readerErrorText"
        width: root.availableWidth
        wrapMode: Text.Wrap
        text: root.screen ? root.screen.errorText : ""
    }

    footer: DialogButtonBox {
        Button {
            objectName: "continueButton"
            text: "Continue"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: screen.dismissError()
}
