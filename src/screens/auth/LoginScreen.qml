import QtQuick
import QtQuick.Controls
import Korvel.Core

// Placeholder until the sign-in screens land: titled as the login screen will be.
Page {
    id: page
    objectName: "loginScreen"
    title: "Login"
    header: AppBar {
        title: "Login"
        showBack: true
        onBackClicked: page.StackView.view.pop()
    }
}
