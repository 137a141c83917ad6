import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Routes
import Korvel.Auth

AuthPage {
    id: root
    objectName: "signUpScreen"
    title: "Sign Up"

    SignUpScreenState {
        id: logic
        onSignedUp: (confirmed, email) => {
            const navigator = Navigation.navigatorOf(root)
            navigator.popScreen(root)
            if (!confirmed)
                navigator.pushScreen(ScreenRoutes.confirmationScreen, { email: email })
        }
    }

    AuthField {
        objectName: "usernameField"
        Layout.fillWidth: true
        iconName: "account_circle"
        placeholderText: "Username"
        onTextChanged: logic.username = text
        error: logic.usernameError
    }
    AuthField {
        objectName: "emailField"
        Layout.fillWidth: true
        iconName: "email"
        placeholderText: "reader@example.com"
        inputMethodHints: Qt.ImhEmailCharactersOnly
        onTextChanged: logic.email = text
        error: logic.emailError
    }
    AuthField {
        objectName: "passwordField"
        Layout.fillWidth: true
        iconName: "lock"
        placeholderText: "Password"
        echoMode: TextInput.Password
        onTextChanged: logic.password = text
        error: logic.passwordError
        submits: true
        onAccepted: logic.submit()
    }
    Button {
        enabled: !logic.busy
        objectName: "signUpSubmit"
        text: "Sign Up"
        font.capitalization: Font.MixedCase
        Layout.preferredWidth: 300
        Layout.alignment: Qt.AlignHCenter
        onClicked: logic.submit()
    }
}
