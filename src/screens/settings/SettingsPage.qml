import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Settings

// The settings tab: General (theme, e-ink mode and feedback on Android, storage use),
// Highlights (the Notion switch, once the user has been fetched) and Account (sign out).
Page {
    id: root
    objectName: "settingsPage"
    title: "Settings"

    SettingsPageState {
        id: logic
        onUnlinkDialogRequested: unlinkDialog.open()
        onUnlinkFinished: unlinkDialog.close()
        onLinkPageRequested: {
            const page = Navigation.navigatorOf(root).pushScreen(logic.linkPage,
                                                                 { notionService: logic.notionService })
            if (page && page.closed)
                page.closed.connect(logic.refreshUser)
        }
    }

    onVisibleChanged: if (visible) logic.shown()
    Component.onCompleted: if (visible) logic.shown()

    header: AppBar { title: root.title }

    FeedbackOverlay { id: feedback }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 20
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(parent.width, 720)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 0

            SettingsSection {
                objectName: "generalSection"
                title: "General"
                SettingsTile {
                    objectName: "themeTile"
                    text: "Theme"
                    iconName: "palette"
                    value: logic.themeName
                    arrow: true
                    onClicked: Navigation.navigatorOf(root).pushScreen(logic.themeScreen)
                }
                SettingsTile {
                    objectName: "eInkTile"
                    visible: logic.androidTiles
                    text: "EInk Mode"
                    iconName: "book"
                    description: "Optimizations for eInk devices, e.g. Onyx Boox"
                    hasSwitch: true
                    switchOn: logic.eInkMode
                    onClicked: logic.setEInkMode(!logic.eInkMode)
                }
                SettingsTile {
                    objectName: "storageTile"
                    text: "Storage Use"
                    iconName: "storage"
                    hoverEnabled: false
                    focusPolicy: Qt.NoFocus
                    value: logic.storageText
                }
                SettingsTile {
                    objectName: "keptTile"
                    text: "Downloads on this computer"
                    iconName: "download_done"
                    description: "Books, documents, covers and transcripts kept for reading offline"
                    value: logic.keptText
                    onClicked: removeKeptDialog.open()
                }
                SettingsTile {
                    objectName: "feedbackTile"
                    visible: logic.androidTiles
                    text: "Feedback"
                    iconName: "feedback"
                    description: "Provide feedback to improve the Korvel experience"
                    arrow: true
                    onClicked: feedback.start(root.Window.contentItem)
                }
            }

            SettingsSection {
                objectName: "highlightsSection"
                title: "Highlights"
                SettingsTile {
                    objectName: "notionTile"
                    visible: logic.userLoaded
                    text: "Sync to Notion"
                    iconName: "sync"
                    description: "Highlights are automatically synced to your Notion workspace"
                    hasSwitch: true
                    switchOn: logic.notionLinked
                    onClicked: logic.toggleNotion()
                }
                BusyIndicator {
                    objectName: "settingsProgress"
                    Layout.alignment: Qt.AlignHCenter
                    visible: !logic.userLoaded && logic.userFailure === ""
                    running: visible
                }
                FailureMessage {
                    objectName: "userFailure"
                    Layout.fillWidth: true
                    Layout.margins: 16
                    visible: logic.userFailure !== "" && !logic.fetchingUser
                    text: logic.userFailure
                    onRetry: logic.refreshUser()
                }
            }

            SettingsSection {
                objectName: "accountSection"
                title: "Account"
                SettingsTile {
                    objectName: "signOutTile"
                    text: "Sign out"
                    iconName: "logout"
                    onClicked: logic.signOut()
                }
            }

            SettingsSection {
                objectName: "aboutSection"
                title: "About"
                SettingsTile {
                    objectName: "aboutTile"
                    text: "About Korvel"
                    iconName: "info"
                    value: Qt.application.version
                    arrow: true
                    onClicked: Navigation.navigatorOf(root).pushScreen(Qt.resolvedUrl("AboutPage.qml"))
                }
            }
        }
    }

    Dialog {
        id: removeKeptDialog
        objectName: "removeKeptDialog"
        title: "Remove downloads"
        modal: true
        focus: true // takes the keyboard while open: Esc cancels, Tab reaches the buttons
        anchors.centerIn: parent
        closePolicy: Popup.CloseOnEscape
        Label {
            objectName: "removeKeptQuestion"
            text: "Remove every download from this computer? Items are downloaded again when you open them."
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, root.width - 80)
        }
        footer: DialogButtonBox {
            Button {
                objectName: "cancelRemoveKept"
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: removeKeptDialog.close()
            }
            Button {
                objectName: "confirmRemoveKept"
                text: "Remove"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: {
                    logic.removeKept()
                    removeKeptDialog.close()
                }
            }
        }
    }

    Dialog {
        id: unlinkDialog
        objectName: "unlinkDialog"
        title: "Warning"
        modal: true
        focus: true // takes the keyboard while open: Esc cancels, Tab reaches the buttons
        anchors.centerIn: parent
        closePolicy: Popup.CloseOnEscape
        Label {
            objectName: "unlinkQuestion"
            text: "Are you sure you want to disable automated highlight syncing to Notion?"
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, root.width - 80)
        }
        footer: DialogButtonBox {
            Button {
                objectName: "cancelUnlink"
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: unlinkDialog.close()
            }
            Button {
                objectName: "confirmUnlink"
                text: "Yes"
                flat: true
                font.capitalization: Font.MixedCase
                enabled: !logic.unlinking
                onClicked: logic.unlink()
            }
        }
    }
}
