import QtQuick
import Korvel.Utils
import Korvel.Theme

// Files and folders dragged over the signed-in window: a sign that letting go uploads
// them, and the drop handed to the upload run (which names the files it cannot take).
DropArea {
    id: root
    objectName: "uploadDrop"
    property var menuState

    onEntered: (drag) => {
        if (drag.hasUrls && root.menuState.acceptsDrop(drag.urls))
            drag.accept(Qt.CopyAction)
        else
            drag.accepted = false
    }
    onDropped: (drop) => {
        if (!drop.hasUrls)
            return
        drop.accept(Qt.CopyAction)
        root.menuState.filesDropped(drop.urls)
    }

    Rectangle {
        objectName: "dropHint"
        anchors.fill: parent
        anchors.margins: 12
        visible: root.containsDrag
        radius: 12
        color: Qt.rgba(Themes.background.r, Themes.background.g, Themes.background.b, 0.9)
        border.color: Themes.primary
        border.width: 2
        Accessible.role: Accessible.AlertMessage
        Accessible.name: hint.text

        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "file_upload"
                size: 56
                color: Themes.primary
            }
            DataLabel {
                id: hint
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 18
                color: Themes.onBackground
                text: root.menuState.uploading ? "An upload is going on. Drop the files again once it has finished."
                                                : "Drop books, documents or audiobooks here to upload them"
            }
        }
    }
}
