import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Why something could not be shown, and the way on: the reason and a "Retry" button
// (hidden when `retryable` is false). Used in place of a list, a page or a player that
// could not get its data.
ColumnLayout {
    id: root
    property string text
    property bool retryable: true
    signal retry()

    spacing: 12

    MaterialIcon {
        Layout.alignment: Qt.AlignHCenter
        name: "cloud_off"
        color: "grey"
        size: 40
    }
    DataLabel {
        objectName: "failureText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: "grey"
        text: root.text
    }
    Button {
        objectName: "retryButton"
        Layout.alignment: Qt.AlignHCenter
        visible: root.retryable
        text: "Retry"
        font.capitalization: Font.MixedCase
        onClicked: root.retry()
    }
}
