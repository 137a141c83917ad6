import QtQuick

// Shown in place of a screen that could not be built.
Item {
    id: root
    property string text

    DataLabel {
        anchors.centerIn: parent
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: "grey"
        text: "Error!\n" + root.text
    }
}
