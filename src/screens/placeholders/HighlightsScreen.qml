// Until the highlights screen lands.
PlaceholderPage {
    objectName: "highlightsScreen"
    screenName: "Highlights"
}
