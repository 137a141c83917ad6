import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core

// Stands in for a screen that is still being built: its name, and for an item screen
// the item's title and where it was asked to start.
Page {
    id: root
    property string screenName
    property var book
    property var startPosition
    title: screenName
    header: AppBar {
        title: root.screenName
        showBack: root.book !== undefined
        onBackClicked: Navigation.navigatorOf(root).pop()
    }
    ColumnLayout {
        anchors.centerIn: parent
        Label {
            objectName: "placeholderName"
            Layout.alignment: Qt.AlignHCenter
            text: root.screenName
            font.pixelSize: 20
        }
        Label {
            objectName: "placeholderBook"
            Layout.alignment: Qt.AlignHCenter
            visible: root.book !== undefined
            text: root.book !== undefined ? root.book.title : ""
        }
        Label {
            objectName: "placeholderStart"
            Layout.alignment: Qt.AlignHCenter
            visible: root.book !== undefined
            color: "grey"
            text: ScreenRoutes.describeStartPosition(root.startPosition)
        }
    }
}
