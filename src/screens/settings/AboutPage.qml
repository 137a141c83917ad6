import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Theme
import Korvel.Settings

// "About Korvel": the version, the licence and the third-party notices, the same text that
// is installed beside the app (THIRD_PARTY_NOTICES, compiled into its resources).
Page {
    id: root
    objectName: "aboutPage"
    title: "About Korvel"

    AboutPageState { id: about }

    header: AppBar {
        title: root.title
        showBack: true
        onBackClicked: Navigation.navigatorOf(root).popScreen(root)
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(flick.width - 32, 720)
            x: (flick.width - width) / 2
            y: 16
            spacing: 8

            Label {
                objectName: "aboutName"
                text: "Korvel"
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "aboutVersion"
                text: "Version " + about.version
            }
            Label {
                objectName: "aboutLicence"
                Layout.fillWidth: true
                text: "Licence: " + about.licence
                wrapMode: Text.Wrap
            }
            Label {
                Layout.topMargin: 12
                text: "Third-party notices"
                color: Themes.primary
                font.weight: Font.DemiBold
            }
            TextArea {
                objectName: "aboutNotices"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 12
                text: about.notices
                background: null
                padding: 0
            }
        }
    }
}
