import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Korvel.Theme

// The app bar of a page: an optional back arrow, a centred title, optional actions.
ToolBar {
    id: root
    property string title
    property bool showBack: false
    default property alias actions: actionRow.data
    signal backClicked()

    implicitHeight: 56
    Material.elevation: 0
    background: Rectangle { color: Themes.background }

    RowLayout {
        anchors.fill: parent
        ToolButton {
            objectName: "backButton"
            visible: root.showBack
            Accessible.name: "Back"
            contentItem: MaterialIcon { name: "arrow_back"; color: Themes.onBackground }
            onClicked: root.backClicked()
        }
        Item { Layout.fillWidth: true }
        RowLayout { id: actionRow }
    }

    DataLabel {
        objectName: "appBarTitle"
        anchors.centerIn: parent
        text: root.title
        color: Themes.onBackground
        font.pixelSize: 20
        elide: Text.ElideRight
        width: Math.min(implicitWidth, parent.width - 2 * 56)
        horizontalAlignment: Text.AlignHCenter
    }
}
