import QtQuick
import QtQuick.Controls
import Korvel.Core

// Placeholder until the sign-in screens land: titled as the sign-up screen will be.
Page {
    id: page
    objectName: "signUpScreen"
    title: "Sign Up"
    header: AppBar {
        title: "Sign Up"
        showBack: true
        onBackClicked: page.StackView.view.pop()
    }
}
