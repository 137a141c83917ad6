import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Routes
import Korvel.Auth

AuthPage {
    id: root
    objectName: "confirmationScreen"
    title: "Confirm Account"
    required property string email

    ConfirmationScreenState {
        id: logic
        email: root.email
        onConfirmed: (email) => {
            const navigator = Navigation.navigatorOf(root)
            navigator.pop(null)
            navigator.pushScreen(ScreenRoutes.loginScreen, { email: email })
        }
    }

    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "A confirmation code has been sent to your email address.\nPlease copy the code to verify your account.\n\nTip: Make sure to check your Spam folder as well."
    }
    AuthField {
        objectName: "codeField"
        Layout.preferredWidth: 300
        Layout.alignment: Qt.AlignHCenter
        iconName: "confirmation_number"
        placeholderText: "Confirmation Code"
        onTextChanged: logic.confirmationCode = text
        submits: true
        onAccepted: logic.submit()
    }
    Button {
        enabled: !logic.busy
        objectName: "confirmSubmit"
        text: "Submit"
        font.capitalization: Font.MixedCase
        Layout.preferredWidth: 300
        Layout.alignment: Qt.AlignHCenter
        onClicked: logic.submit()
    }
    Label {
        objectName: "resendCode"
        Layout.alignment: Qt.AlignHCenter
        text: "Resend Confirmation Code"
        color: "#2196F3"
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: logic.resend()
        }
    }
}
