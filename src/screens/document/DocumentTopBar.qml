import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme
import Korvel.Reading

// The document screen's top bar: back, zoom out, zoom in, fit page, previous page, the page field
// with " / N", next page, table of contents, highlights.
ToolBar {
    id: root
    property var documentState
    signal backClicked()
    signal tocClicked()
    signal highlightsClicked()

    background: Rectangle { color: Themes.background }
    Material.foreground: Themes.onBackground

    RowLayout {
        anchors.fill: parent
        spacing: 0
        ToolButton {
            objectName: "backButton"
            Accessible.name: "Back"
            contentItem: MaterialIcon { name: "arrow_back"; color: Themes.onBackground }
            onClicked: root.backClicked()
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "zoomOutButton"
            Accessible.name: "Zoom out"
            contentItem: MaterialIcon { name: "zoom_out"; color: Themes.onBackground }
            onClicked: root.documentState.zoomOut()
        }
        ToolButton {
            objectName: "zoomInButton"
            Accessible.name: "Zoom in"
            contentItem: MaterialIcon { name: "zoom_in"; color: Themes.onBackground }
            onClicked: root.documentState.zoomIn()
        }
        ToolButton {
            objectName: "fitPageButton"
            // Always in its place (a button that appeared later would lie over the back
            // button until the row is laid out again); pressed once the page can fit.
            enabled: root.documentState.canFitPage
            Accessible.name: "Fit page"
            ToolTip.visible: hovered
            ToolTip.text: "Fit page"
            contentItem: MaterialIcon { name: "crop_free"; color: Themes.onBackground }
            onClicked: root.documentState.fitPage()
        }
        ToolButton {
            objectName: "previousButton"
            Accessible.name: "Previous page"
            contentItem: MaterialIcon { name: "navigate_before"; color: Themes.onBackground }
            onClicked: root.documentState.previousPage()
        }
        TextField {
            id: field
            objectName: "pageField"
            Layout.preferredWidth: 96
            Accessible.name: "Page number"
            text: root.documentState.pageField
            inputMethodHints: Qt.ImhDigitsOnly
            selectByMouse: true
            rightPadding: suffix.implicitWidth + 8
            onTextEdited: root.documentState.pageField = text
            onAccepted: root.documentState.submitPage(text)
            Label {
                id: suffix
                objectName: "pageSuffix"
                text: root.documentState.pageSuffix
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                opacity: 0.7
            }
        }
        ToolButton {
            objectName: "nextButton"
            Accessible.name: "Next page"
            contentItem: MaterialIcon { name: "navigate_next"; color: Themes.onBackground }
            onClicked: root.documentState.nextPage()
        }
        ToolButton {
            objectName: "tocButton"
            Accessible.name: "Table of contents"
            contentItem: MaterialIcon { name: "toc"; color: Themes.onBackground }
            onClicked: root.tocClicked()
        }
        ToolButton {
            objectName: "highlightsButton"
            Accessible.name: "Highlights"
            contentItem: MaterialIcon { name: "format_quote"; color: Themes.onBackground }
            onClicked: root.highlightsClicked()
        }
    }
}
