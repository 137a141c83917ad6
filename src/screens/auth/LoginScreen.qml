import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Routes
import Korvel.Auth

AuthPage {
    id: root
    objectName: "loginScreen"
    title: "Login"
    property string email

    LoginScreenState {
        id: logic
        email: root.email
        onLoggedIn: Navigation.navigatorOf(root).popScreen(root)
        onConfirmationRequested: (email) => {
            const navigator = Navigation.navigatorOf(root)
            navigator.popScreen(root)
            navigator.pushScreen(ScreenRoutes.confirmationScreen, { email: email })
        }
    }

    AuthField {
        objectName: "emailField"
        Layout.fillWidth: true
        iconName: "email"
        placeholderText: "Email"
        inputMethodHints: Qt.ImhEmailCharactersOnly
        text: logic.email
        onTextChanged: logic.email = text
        error: logic.emailError
    }
    AuthField {
        objectName: "passwordField"
        Layout.fillWidth: true
        iconName: "lock"
        placeholderText: "Password"
        echoMode: TextInput.Password
        text: logic.password
        onTextChanged: logic.password = text
        error: logic.passwordError
        submits: true
        onAccepted: logic.submit()
    }
    Button {
        enabled: !logic.busy
        objectName: "loginSubmit"
        text: "Login"
        font.capitalization: Font.MixedCase
        Layout.preferredWidth: 200
        Layout.alignment: Qt.AlignHCenter
        onClicked: logic.submit()
    }
    Button {
        objectName: "forgotPasswordButton"
        text: "Forgot Password"
        flat: true
        font.capitalization: Font.MixedCase
        Layout.preferredWidth: 200
        Layout.alignment: Qt.AlignHCenter
        onClicked: Navigation.navigatorOf(root).pushScreen(ScreenRoutes.forgotPasswordScreen)
    }
    Button {
        objectName: "useDemoAccount"
        visible: logic.demoAccountOffered
        text: "Use demo account"
        flat: true
        font.capitalization: Font.MixedCase
        Layout.preferredWidth: 200
        Layout.alignment: Qt.AlignHCenter
        onClicked: logic.useDemoAccount()
    }
}
