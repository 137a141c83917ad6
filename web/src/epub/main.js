// The book reader page: shows the EPUB named by "book.open" with foliate and speaks the
// book family of the reader messages.
import '../shared/polyfills.js'
import 'foliate-js/view.js'
import { Overlayer } from 'foliate-js/overlayer.js'
import { connect, on, send } from '../shared/bridge.js'
import { showNotice, hideNotice, readItem } from '../shared/notice.js'
import { showPopup, hidePopup } from '../shared/popup.js'
import { openBook, BookError } from './open-book.js'
import { guardBook } from './sanitize.js'
import { bookCss, applyPageTheme, pageLayout } from './styles.js'

const state = {
    view: null,
    settings: null,
    layout: null,
    color: '#ffeb3bff',
    desktop: false,
    highlights: new Set(),
    opening: 0,
    lastReport: null,
}

const tocItems = items => (items ?? []).map(item => ({
    title: String(item.label ?? '').trim(),
    href: String(item.href ?? ''),
    subitems: tocItems(item.subitems),
}))

const onRelocate = ({ detail }) => {
    const location = detail.location ?? {}
    const total = Number.isFinite(location.total) ? location.total : 0
    const current = Number.isFinite(location.current) ? Math.min(location.current + 1, total) : 0
    const title = detail.tocItem?.label?.trim()
    // How far through the book the end of the page shown is: 1 on the last page.
    const fraction = Number.isFinite(detail.fraction) ? Math.min(1, Math.max(0, detail.fraction)) : null
    const report = { type: 'position.updated', title: title || null, cfi: detail.cfi,
        currentPage: current, pageTotal: total, fraction }
    // foliate may relocate to the same place more than once (layout settling): one report.
    const key = JSON.stringify(report)
    if (key === state.lastReport) return
    state.lastReport = key
    hidePopup()
    send(report)
}

const frameRect = (doc, rect) => {
    const frame = doc.defaultView?.frameElement?.getBoundingClientRect() ?? { left: 0, top: 0 }
    return { left: frame.left + rect.left, top: frame.top + rect.top, width: rect.width,
        bottom: frame.top + rect.bottom }
}

const addHighlight = (index, range) => {
    const view = state.view
    const cfi = view.getCFI(index, range)
    const text = range.toString()
    range.startContainer.ownerDocument?.defaultView?.getSelection()?.removeAllRanges()
    state.highlights.add(cfi)
    view.addAnnotation({ value: cfi })
    send({ type: 'highlight.added', cfiRange: cfi, text })
}

const removeHighlight = cfi => {
    state.highlights.delete(cfi)
    state.view.deleteAnnotation({ value: cfi })
    send({ type: 'highlight.removed', cfiRange: cfi })
}

const offerHighlight = (doc, index) => {
    const selection = doc.defaultView.getSelection()
    if (!selection || selection.isCollapsed || !selection.rangeCount) return
    const range = selection.getRangeAt(0)
    if (!range.toString().trim()) return
    const rect = frameRect(doc, range.getBoundingClientRect())
    showPopup('highlight-button', 'Highlight', rect, () => addHighlight(index, range))
}

// Moves run one after another: foliate ignores a turn while the previous one is running.
let navigation = Promise.resolve()
let pendingMoves = 0
const move = step => {
    pendingMoves++
    navigation = navigation
        .then(() => state.view ? step(state.view) : null)
        .catch(error => console.error(`Moving failed: ${error?.message ?? error}`))
        .finally(() => { pendingMoves-- })
    return navigation
}

const turnKeys = {
    ArrowRight: view => view.goRight(),
    ArrowLeft: view => view.goLeft(),
    ArrowDown: view => view.next(),
    ArrowUp: view => view.prev(),
    PageDown: view => view.next(),
    PageUp: view => view.prev(),
}

// On the desktop the page turns pages with the arrow keys and Page Up/Down and keeps those
// keys to itself; otherwise it leaves them to the screen around it.
const onKeyDown = event => {
    const turn = turnKeys[event.key]
    if (!state.desktop || !turn || !state.view || event.altKey || event.ctrlKey || event.metaKey) return
    event.preventDefault()
    if (pendingMoves === 0) move(turn) // a held key does not pile up turns
}

const onSectionLoad = ({ detail: { doc, index } }) => {
    doc.addEventListener('keydown', onKeyDown)
    doc.addEventListener('pointerup', () => setTimeout(() => offerHighlight(doc, index), 0))
    doc.addEventListener('keyup', event => {
        if (event.shiftKey) offerHighlight(doc, index)
    })
    doc.addEventListener('selectionchange', () => {
        if (doc.defaultView.getSelection()?.isCollapsed) hidePopup()
    })
}

const paintHighlights = () => {
    for (const cfi of state.highlights) state.view.addAnnotation({ value: cfi })
}

const closeBook = () => {
    hidePopup()
    if (!state.view) return
    state.view.close()
    state.view.book?.destroy?.()
    state.view.remove()
    state.view = null
}

// Columns and margins are the paginator's; faces, sizes and line spacing the book's CSS.
const applyLayout = view => {
    const { columns, gap } = pageLayout(state.layout)
    view.renderer.setAttribute('max-column-count', String(columns))
    view.renderer.setAttribute('gap', gap)
    view.renderer.setStyles?.(bookCss(state.settings, state.layout))
}

const open = async message => {
    const opening = ++state.opening
    closeBook()
    state.lastReport = null
    hideNotice()
    state.settings = message.settings ?? null
    state.layout = message.layout ?? null
    state.color = typeof message.highlightColor === 'string' ? message.highlightColor : state.color
    state.desktop = message.desktop === true
    state.highlights = new Set((Array.isArray(message.highlights) ? message.highlights : [])
        .map(item => item?.cfiRange).filter(cfi => typeof cfi === 'string'))
    applyPageTheme(state.settings)
    if (typeof message.filePath !== 'string' || !message.filePath) {
        showNotice('This book cannot be opened.', 'No file was given.')
        return
    }
    let book
    try {
        const bytes = await readItem(message.filePath)
        book = await openBook(bytes)
    } catch (error) {
        if (opening !== state.opening) return
        if (error instanceof BookError) showNotice(error.title, error.detail)
        else showNotice('This book cannot be opened.', String(error?.message ?? error))
        console.error(`Book not opened: ${error?.message ?? error}`)
        return
    }
    if (opening !== state.opening) return
    guardBook(book)

    const view = document.createElement('foliate-view')
    state.view = view
    document.getElementById('book').append(view)
    view.addEventListener('load', onSectionLoad)
    view.addEventListener('relocate', onRelocate)
    view.addEventListener('create-overlay', paintHighlights)
    view.addEventListener('draw-annotation', ({ detail: { draw } }) =>
        draw(Overlayer.highlight, { color: state.color }))
    view.addEventListener('show-annotation', ({ detail: { value, range } }) => {
        const doc = range?.startContainer?.ownerDocument
        const rect = doc ? frameRect(doc, range.getBoundingClientRect()) : { left: 0, top: 0, width: 0, bottom: 0 }
        showPopup('remove-button', 'Remove', rect, () => removeHighlight(value))
    })
    view.addEventListener('external-link', event => event.preventDefault())

    await view.open(book)
    view.renderer.setAttribute('flow', 'paginated')
    applyLayout(view)
    send({ type: 'toc.loaded', toc: tocItems(book.toc) })
    const position = typeof message.position === 'string' && message.position ? message.position : null
    await view.init({ lastLocation: position, showTextStart: !position })
}

on('book.open', message => open(message).catch(error => {
    showNotice('This book cannot be opened.', String(error?.message ?? error))
    console.error(`Book not opened: ${error?.stack ?? error}`)
}))

on('position.update', message => {
    if (!state.view) return
    hidePopup()
    if (typeof message.position === 'string' && message.position) {
        const target = message.position
        return move(view => view.goTo(target))
    }
    if (message.direction === 'next') return move(view => view.next())
    if (message.direction === 'previous') return move(view => view.prev())
})

on('settings.updated', message => {
    if (!message.settings || typeof message.settings !== 'object') return
    state.settings = message.settings
    if (message.layout && typeof message.layout === 'object') state.layout = message.layout
    applyPageTheme(state.settings)
    if (state.view) applyLayout(state.view)
})

document.addEventListener('keydown', onKeyDown)
document.addEventListener('pointerdown', event => {
    if (!(event.target instanceof Element && event.target.closest('.popup'))) hidePopup()
})
connect()
