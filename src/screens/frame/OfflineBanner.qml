import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme

// A thin line over the screens while the library shown could not be confirmed by the
// server (no network): since when it is as it was, and a way to try again.
Pane {
    id: root
    objectName: "offlineBanner"
    property var menuState
    visible: menuState.offline
    padding: 6
    Accessible.role: Accessible.AlertMessage
    Accessible.name: menuState.syncStatus

    RowLayout {
        anchors.fill: parent
        spacing: 8
        MaterialIcon {
            name: "cloud_off"
            color: Themes.onBackground
            size: 18
        }
        DataLabel {
            objectName: "offlineStatus"
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: root.menuState.syncStatus
        }
        Button {
            objectName: "offlineRetry"
            text: "Retry"
            flat: true
            font.capitalization: Font.MixedCase
            Accessible.description: "Try to reach the library again"
            onClicked: root.menuState.retrySync()
        }
    }
}
