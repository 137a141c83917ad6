import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Korvel.Core
import Korvel.Utils
import Korvel.Provider
import Korvel.Theme
import Korvel.Library
import Korvel.Detail

// One item: the header picture fading in and out, the back arrow, the cover with its
// shadow, the texts, and the open and delete buttons. The cover flies in from the grid
// cell that was tapped, except in e-ink mode.
Page {
    id: root
    objectName: "detailPage"
    required property var book
    property rect flightFrom: Qt.rect(0, 0, 0, 0)
    title: logic.title

    // Opened with the keyboard: the open button shows its ring.
    property bool openedByKeys: false

    // Shown, the keyboard is on the open button: Enter or Space opens the item.
    StackView.onActivated: openButton.forceActiveFocus(openedByKeys ? Qt.TabFocusReason : Qt.OtherFocusReason)

    DetailPageState {
        id: logic
        book: root.book
        onDeleted: {
            warning.close()
            Navigation.navigatorOf(root).popScreen(root)
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: Math.max(height, column.y + column.implicitHeight + 20)
        clip: true

        Image {
            id: header
            objectName: "detailHeader"
            width: parent.width
            height: 300
            source: "qrc:/korvel/images/detail_bg-transformed.png"
            fillMode: Image.PreserveAspectCrop
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: header.width
                    height: header.height
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "transparent" }
                        GradientStop { position: 0.5; color: "black" }
                        GradientStop { position: 1.0; color: "transparent" }
                    }
                }
            }
        }

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 0

            Item { Layout.preferredHeight: 150 }

            Item {
                id: coverBox
                Layout.preferredWidth: 150
                Layout.preferredHeight: 220
                Layout.alignment: Qt.AlignHCenter
                opacity: flight.running ? 0 : 1

                DropShadow {
                    anchors.fill: coverFrame
                    source: coverFrame
                    color: Qt.rgba(0x75 / 255, 0x75 / 255, 0x75 / 255, 0.3)
                    radius: 7
                    samples: 15
                    spread: 0.3
                    horizontalOffset: 0
                    verticalOffset: 0
                }
                Item {
                    id: coverFrame
                    anchors.fill: parent
                    layer.enabled: true
                    layer.effect: OpacityMask {
                        maskSource: Rectangle { width: coverFrame.width; height: coverFrame.height; radius: 10 }
                    }
                    CoverImage {
                        objectName: "detailCover"
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        coverKey: logic.coverFileKey
        title: logic.title
        author: logic.author
        itemType: logic.itemType
                    }
                }
            }

            Item { Layout.preferredHeight: 12 }
            DataLabel {
                objectName: "detailTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: logic.title
                font.pixelSize: 22
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { Layout.preferredHeight: 5 }
            DataLabel {
                objectName: "detailAuthor"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: logic.author
                color: "grey"
                font.pixelSize: 16
            }
            Item { Layout.preferredHeight: 10 }
            DataLabel {
                objectName: "detailPublisher"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: logic.publisher
                color: "grey"
                font.pixelSize: 16
            }
            Item { Layout.preferredHeight: 15 }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 15
                ElevatedButton {
                    id: openButton
                    objectName: "openButton"
                    iconName: "menu_book"
                    label: logic.openLabel
                    color: "#6741FF"
                    enabled: !logic.deleting // the item may be gone in a moment
                    onClicked: Navigation.navigatorOf(root).pushScreen(logic.openScreen, logic.openScreenProperties)
                }
                ElevatedButton {
                    objectName: "deleteButton"
                    iconName: "delete"
                    label: "Delete book"
                    color: "#424242"
                    enabled: !logic.deleting
                    onClicked: warning.open()
                }
            }
            Item { Layout.preferredHeight: 10 }
            // Whether the item opens without a network, and the reader's say in it.
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                MaterialIcon {
                    name: logic.onThisComputer ? "offline_pin" : "cloud"
                    color: "grey"
                    size: 18
                }
                DataLabel {
                    objectName: "offlineState"
                    text: logic.keeping ? "Downloading…"
                          : logic.kept ? "Kept on this computer"
                          : logic.onThisComputer ? "Available offline" : "Needs a connection to open"
                    color: "grey"
                    font.pixelSize: 14
                }
                Button {
                    objectName: "keepButton"
                    visible: !logic.kept
                    enabled: !logic.keeping && !logic.deleting
                    text: "Keep on this computer"
                    flat: true
                    font.capitalization: Font.MixedCase
                    onClicked: logic.keepOnThisComputer()
                }
                Button {
                    objectName: "removeDownloadButton"
                    visible: logic.onThisComputer
                    enabled: !logic.keeping && !logic.deleting
                    text: "Remove download"
                    flat: true
                    font.capitalization: Font.MixedCase
                    onClicked: logic.removeDownload()
                }
            }
        }
    }

    RoundButton {
        objectName: "backButton"
        x: 10
        y: 10
        width: 44
        height: 44
        flat: true
        Accessible.name: "Back"
        contentItem: MaterialIcon { name: "arrow_back"; color: Themes.onBackground }
        background: Rectangle { radius: 22; color: "transparent" }
        onClicked: Navigation.navigatorOf(root).popScreen(root)
    }

    // The cover's flight from the tapped grid cell to its place here.
    CoverImage {
        id: flyer
        objectName: "coverFlight"
        visible: flight.running
        fillMode: Image.PreserveAspectCrop
        coverKey: logic.coverFileKey
        title: logic.title
        author: logic.author
        itemType: logic.itemType
    }
    ParallelAnimation {
        id: flight
        property rect to
        NumberAnimation { target: flyer; property: "x"; to: flight.to.x; duration: 350; easing.type: Easing.InOutCubic }
        NumberAnimation { target: flyer; property: "y"; to: flight.to.y; duration: 350; easing.type: Easing.InOutCubic }
        NumberAnimation { target: flyer; property: "width"; to: flight.to.width; duration: 350; easing.type: Easing.InOutCubic }
        NumberAnimation { target: flyer; property: "height"; to: flight.to.height; duration: 350; easing.type: Easing.InOutCubic }
    }
    Timer {
        // Once laid out: from the cell's place on screen to the cover's place here.
        running: root.flightFrom.width > 0 && !SettingsProvider.eInkMode
        interval: 0
        onTriggered: {
            const from = root.mapFromItem(null, root.flightFrom.x, root.flightFrom.y)
            flyer.x = from.x
            flyer.y = from.y
            flyer.width = root.flightFrom.width
            flyer.height = root.flightFrom.height
            flight.to = coverBox.mapToItem(root, 0, 0, coverBox.width, coverBox.height)
            flight.start()
        }
    }

    Dialog {
        id: warning
        objectName: "deleteDialog"
        title: "Warning"
        modal: true
        focus: true // takes the keyboard while open: Esc cancels, Tab reaches the buttons
        anchors.centerIn: parent
        closePolicy: Popup.CloseOnEscape
        DataLabel {
            objectName: "deleteQuestion"
            text: logic.deleteQuestion
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, root.width - 80)
        }
        footer: DialogButtonBox {
            Button {
                objectName: "cancelDelete"
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: warning.close()
            }
            Button {
                objectName: "confirmDelete"
                text: "Yes"
                flat: true
                font.capitalization: Font.MixedCase
                enabled: !logic.deleting
                onClicked: logic.deleteBook()
            }
        }
    }
}
