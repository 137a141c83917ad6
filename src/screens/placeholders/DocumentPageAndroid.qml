// Until the real screen lands: the item and its start position.
PlaceholderPage {
    objectName: "documentPageAndroid"
    screenName: "Document"
}
