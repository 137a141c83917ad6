#pragma once

#include <QString>

// Scripts the item journeys run inside the book page, for what a reader's hands do there.
namespace ItemScripts {

// The position the book page shows now, as foliate gives it.
inline const QString kBookCfi = QStringLiteral(
    "(() => { const v = document.querySelector('foliate-view');"
    " return v && v.lastLocation ? String(v.lastLocation.cfi) : null })()");

// A passage of 24 characters of running text on the page shown now, beginning at a word,
// as the page reports a highlight: {"cfi": the CFI range, "text": its text} as JSON text,
// or null while the page shows none. foliate keeps the shown range in a copy of the
// section's document; a CFI names the same place in the copy and in the page shown.
inline const QString kShownPassage = QStringLiteral(
    "(() => { const v = document.querySelector('foliate-view');"
    " const at = v ? v.lastLocation : null;"
    " if (!at || !at.range || !at.section) return null;"
    " const shown = at.range, doc = shown.startContainer.ownerDocument;"
    " const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);"
    " for (let n = walker.nextNode(); n; n = walker.nextNode()) {"
    "  if (!n.parentElement.closest('p') || !shown.intersectsNode(n)) continue;"
    "  let start = n === shown.startContainer ? shown.startOffset : 0;"
    "  if (start > 0) { const space = n.data.indexOf(' ', start); if (space < 0) continue; start = space + 1; }"
    "  if (n.data.length - start < 30) continue;"
    "  const range = doc.createRange(); range.setStart(n, start); range.setEnd(n, start + 24);"
    "  return JSON.stringify({ cfi: v.getCFI(at.section.current, range), text: range.toString() });"
    " }"
    " return null; })()");

} // namespace ItemScripts
