// Until the settings screen lands.
PlaceholderPage {
    objectName: "settingsPage"
    screenName: "Settings"
}
