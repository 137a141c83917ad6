import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Routes
import Korvel.App

// The sign-in gate signed out: the app bar with the app's name, and the Sign Up and Login
// choices. Its own file, compiled only when it is first shown.
Item {
    id: root

    AppBar {
        id: appBar
        objectName: "gateAppBar"
        width: parent.width
        title: AppLocalizations.appTitle
    }

    ColumnLayout {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: appBar.height / 2 // centred below the app bar
        width: Math.min(300, parent.width)
        spacing: 0

        Image {
            objectName: "gateIcon"
            source: "qrc:/korvel/images/korvel-icon.png"
            sourceSize: Qt.size(96, 96)
            Layout.preferredWidth: 96
            Layout.preferredHeight: 96
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            Accessible.ignored: true
        }
        Label {
            objectName: "gateName"
            text: AppLocalizations.appTitle
            font.pixelSize: 28
            font.weight: Font.Medium
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "gateLine"
            text: "Your books, documents and audiobooks in one library, open where you left them."
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            opacity: 0.8
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 6
            Layout.bottomMargin: 28
        }
        Button {
            objectName: "signUpButton"
            text: "Sign Up"
            font.capitalization: Font.MixedCase
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            onClicked: Navigation.navigatorOf(root).pushScreen(ScreenRoutes.signUpScreen)
        }
        Button {
            objectName: "loginButton"
            text: "Login"
            font.capitalization: Font.MixedCase
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            onClicked: Navigation.navigatorOf(root).pushScreen(ScreenRoutes.loginScreen)
        }
    }
}
