import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Utils

// The file being uploaded, its percent and how many files are left.
Pane {
    id: root
    objectName: "uploadProgress"
    property var menuState
    visible: menuState.uploading && menuState.uploadFileName !== ""
    padding: 8

    ColumnLayout {
        anchors.fill: parent
        spacing: 4
        DataLabel {
            objectName: "uploadStatus"
            Layout.fillWidth: true
            text: root.menuState.uploadStatus
            elide: Text.ElideMiddle
        }
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 100
            value: root.menuState.uploadPercent
        }
    }
}
