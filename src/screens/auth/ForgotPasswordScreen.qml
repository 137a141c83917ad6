import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Auth

AuthPage {
    id: root
    objectName: "forgotPasswordScreen"
    title: "Forgot Password"

    ForgotPasswordScreenState {
        id: logic
        onPasswordReset: Navigation.navigatorOf(root).popScreen(root)
    }

    // Request phase: the address.
    Label {
        visible: !logic.codeSent
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "Please provide the email address of your Korvel account."
    }
    AuthField {
        objectName: "emailField"
        visible: !logic.codeSent
        Layout.preferredWidth: 400
        Layout.alignment: Qt.AlignHCenter
        iconName: "email"
        placeholderText: "Email"
        inputMethodHints: Qt.ImhEmailCharactersOnly
        onTextChanged: logic.email = text
        error: logic.emailError
        submits: true
        onAccepted: logic.submitRequest()
    }

    // Reset phase: the code and the new password.
    DataLabel {
        objectName: "resetText"
        visible: logic.codeSent
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: logic.resetText
    }
    AuthField {
        objectName: "codeField"
        visible: logic.codeSent
        Layout.preferredWidth: 400
        Layout.alignment: Qt.AlignHCenter
        iconName: "confirmation_number"
        placeholderText: "Confirmation code"
        onTextChanged: logic.confirmationCode = text
        error: logic.codeError
    }
    AuthField {
        objectName: "newPasswordField"
        visible: logic.codeSent
        Layout.preferredWidth: 400
        Layout.alignment: Qt.AlignHCenter
        iconName: "lock"
        placeholderText: "New password"
        echoMode: TextInput.Password
        onTextChanged: logic.newPassword = text
        error: logic.newPasswordError
        submits: true
        onAccepted: logic.submitReset()
    }
    Button {
        enabled: !logic.busy
        objectName: "resetSubmit"
        text: "Submit"
        font.capitalization: Font.MixedCase
        Layout.preferredWidth: 300
        Layout.alignment: Qt.AlignHCenter
        onClicked: logic.codeSent ? logic.submitReset() : logic.submitRequest()
    }
}
