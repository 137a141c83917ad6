import QtQuick
import QtQuick.Controls

// Placeholder for the main navigation frame shown to a signed-in user.
Page {
    objectName: "customMenuBar"
    Label {
        anchors.centerIn: parent
        text: "Library"
    }
}
