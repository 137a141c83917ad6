#pragma once

#include <QString>

// Scripts the tests run inside a reader page, to do what a user's hands would (select
// text, click) and to read what the page shows.
namespace PageScripts {

// The first section document foliate shows.
inline const QString kBookDoc = QStringLiteral(
    "(() => { const v = document.querySelector('foliate-view');"
    " const c = v && v.renderer && v.renderer.getContents ? v.renderer.getContents() : [];"
    " return c.length ? c[0].doc : null })()");

inline QString inBook(const QString &body)
{
    return QStringLiteral("(() => { const doc = %1; if (!doc) return null; %2 })()").arg(kBookDoc, body);
}

// Selects the first N characters of the first paragraph and lifts the pointer.
inline QString selectInBook(int length)
{
    return inBook(QStringLiteral(
                      "const p = doc.querySelector('p'); const text = p.firstChild;"
                      " const range = doc.createRange(); range.setStart(text, 0); range.setEnd(text, %1);"
                      " const sel = doc.defaultView.getSelection(); sel.removeAllRanges(); sel.addRange(range);"
                      " doc.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));"
                      " return range.toString();")
                      .arg(length));
}

// Clicks in the middle of the first paragraph's first line.
inline const QString kClickFirstParagraph = inBook(QStringLiteral(
    "const p = doc.querySelector('p'); const range = doc.createRange();"
    " range.setStart(p.firstChild, 0); range.setEnd(p.firstChild, 3);"
    " const r = range.getBoundingClientRect();"
    " const x = r.left + r.width / 2, y = r.top + r.height / 2;"
    " (doc.elementFromPoint(x, y) ?? doc.body).dispatchEvent(new MouseEvent('click', { clientX: x, clientY: y, bubbles: true }));"
    " return true;"));

inline QString clickButton(const QString &id)
{
    return QStringLiteral("(() => { const b = document.getElementById('%1'); if (!b) return false; b.click(); return true })()")
        .arg(id);
}

inline QString exists(const QString &id)
{
    return QStringLiteral("!!document.getElementById('%1')").arg(id);
}

inline const QString kNotice = QStringLiteral(
    "(() => { const n = document.getElementById('notice'); return n && !n.hidden ? n.innerText : '' })()");

} // namespace PageScripts

namespace PageScripts {

// Selects the first N characters of the first text span of a PDF page and lifts the pointer.
inline QString selectOnPdfPage(int page, int length)
{
    return QStringLiteral(
               "(() => { const span = document.querySelector('.page[data-page-number=\"%1\"] .textLayer span');"
               " if (!span || !span.firstChild) return null;"
               " const range = document.createRange(); const n = Math.min(%2, span.firstChild.length);"
               " range.setStart(span.firstChild, 0); range.setEnd(span.firstChild, n);"
               " const sel = getSelection(); sel.removeAllRanges(); sel.addRange(range);"
               " document.getElementById('viewer').dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));"
               " return sel.toString(); })()")
        .arg(page)
        .arg(length);
}

inline QString pdfPageWidth(int page)
{
    return QStringLiteral("document.querySelector('.page[data-page-number=\"%1\"]').getBoundingClientRect().width").arg(page);
}

inline QString highlightBoxes(int page)
{
    return QStringLiteral("document.querySelectorAll('.page[data-page-number=\"%1\"] .highlight').length").arg(page);
}

inline const QString kDrawnPages = QStringLiteral("document.querySelectorAll('.page canvas').length");

} // namespace PageScripts
