import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Theme

// A titled group of settings tiles.
ColumnLayout {
    id: root
    property string title
    default property alias tiles: body.data
    Layout.fillWidth: true
    spacing: 0

    Label {
        Layout.leftMargin: 16
        Layout.topMargin: 16
        Layout.bottomMargin: 4
        text: root.title
        color: Themes.primary
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    ColumnLayout {
        id: body
        Layout.fillWidth: true
        spacing: 0
    }
}
