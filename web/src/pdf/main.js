// The document reader page: shows the PDF named by "document.open" with pdf.js and speaks
// the document family of the reader messages.
import '../shared/polyfills.js'
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.js'
import workerSource from 'pdfjs-dist/legacy/build/pdf.worker.min.js' with { type: 'text' }
import { connect, on, send } from '../shared/bridge.js'
import { showNotice, hideNotice, readItem } from '../shared/notice.js'
import { showPopup, hidePopup } from '../shared/popup.js'
import { readOutline } from './outline.js'
import { formatPosition, parsePosition, rectsOnPage } from './positions.js'
import { PdfViewer } from './viewer.js'

const workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }))
pdfjs.GlobalWorkerOptions.workerSrc = workerUrl

const container = document.getElementById('viewer')
const viewer = new PdfViewer(container, page => send({ type: 'position.updated', pageNumber: page }))
const state = { task: null, opening: 0 }

const explain = error => {
    switch (error?.name) {
    case 'PasswordException':
        return ['This document is protected by a password and cannot be opened.', '']
    case 'InvalidPDFException':
        return ['This file is not a PDF document, or it is damaged.', String(error.message ?? '')]
    case 'MissingPDFException':
        return ['This document could not be found.', '']
    default:
        return ['This document cannot be opened.', String(error?.message ?? error)]
    }
}

const closeDocument = async () => {
    hidePopup()
    viewer.close()
    const task = state.task
    state.task = null
    if (task) await task.destroy().catch(() => {})
}

const open = async message => {
    const opening = ++state.opening
    await closeDocument()
    hideNotice()
    if (typeof message.filePath !== 'string' || !message.filePath) {
        showNotice('This document cannot be opened.', 'No file was given.')
        return
    }
    let pdf
    let needsPassword = false
    try {
        const bytes = await readItem(message.filePath)
        if (opening !== state.opening) return
        const task = pdfjs.getDocument({
            data: new Uint8Array(bytes),
            isEvalSupported: false,
            enableXfa: false,
            disableAutoFetch: true,
            stopAtErrors: false,
        })
        task.onPassword = () => {
            needsPassword = true
            task.destroy()
        }
        state.task = task
        pdf = await task.promise
    } catch (error) {
        if (opening !== state.opening) return
        const [title, detail] = explain(needsPassword ? { name: 'PasswordException' } : error)
        showNotice(title, detail)
        console.error(`Document not opened: ${error?.message ?? error}`)
        return
    }
    if (opening !== state.opening) return
    const color = typeof message.highlightColor === 'string' ? message.highlightColor : '#ffeb3bff'
    const highlights = (Array.isArray(message.highlights) ? message.highlights : [])
        .map(item => ({ position: item?.position, ...parsePosition(item?.position) }))
        .filter(item => item.page && item.page <= pdf.numPages)
    viewer.setHighlights(highlights, color)
    const page = Number.isInteger(message.pageNumber) ? message.pageNumber : 1
    const fit = message.fitToPage === 'width' ? 'width' : 'height'
    const toc = await readOutline(pdf)
    if (opening !== state.opening) return
    const scale = typeof message.scale === 'number' ? message.scale : undefined
    const opened = await viewer.open(pdf, { fitToPage: fit, pageNumber: page, scale })
    if (opening !== state.opening) return
    send({ type: 'document.loaded', toc, numOfPages: pdf.numPages, initialScale: opened.scale,
        pageScale: opened.pageScale })
    viewer.announce()
}

on('document.open', message => open(message).catch(error => {
    showNotice('This document cannot be opened.', String(error?.message ?? error))
    console.error(`Document not opened: ${error?.stack ?? error}`)
}))

on('position.update', message => {
    hidePopup()
    if (typeof message.highlightPosition === 'string') {
        const target = parsePosition(message.highlightPosition)
        if (target) viewer.goToPage(target.page, Math.max(0, (target.rects[0]?.top ?? 0) - 40))
        return
    }
    if (Number.isInteger(message.pageNumber)) viewer.goToPage(message.pageNumber)
})

on('scale.updated', message => {
    hidePopup()
    if (typeof message.scale === 'number') viewer.setScale(message.scale)
})

// Selecting text offers Highlight; tapping a highlight offers Remove.
const offerAfterPointer = event => {
    const selection = window.getSelection()
    if (selection && !selection.isCollapsed && selection.rangeCount) {
        const range = selection.getRangeAt(0)
        const page = viewer.pageOf(range.startContainer)
        const text = selection.toString()
        if (!page || !text.trim()) return
        const rects = rectsOnPage(range.getClientRects(), page.div.getBoundingClientRect(), viewer.scale)
        if (!rects.length) return
        showPopup('highlight-button', 'Highlight', range.getBoundingClientRect(), () => {
            const position = formatPosition(page.number, rects)
            selection.removeAllRanges()
            viewer.addHighlight({ position, page: page.number, rects: parsePosition(position).rects })
            send({ type: 'highlight.added', position, text })
        })
        return
    }
    const page = viewer.pageOf(event.target)
    if (!page) return
    const box = page.div.getBoundingClientRect()
    const hit = viewer.highlightAt(page.number, (event.clientX - box.left) / viewer.scale,
        (event.clientY - box.top) / viewer.scale)
    if (!hit) return
    showPopup('remove-button', 'Remove', { left: event.clientX, top: event.clientY, width: 0,
        bottom: event.clientY }, () => {
        viewer.removeHighlight(hit.position)
        send({ type: 'highlight.removed', position: hit.position })
    })
}

container.addEventListener('pointerup', event => setTimeout(() => offerAfterPointer(event), 0))
document.addEventListener('pointerdown', event => {
    if (!(event.target instanceof Element && event.target.closest('.popup'))) hidePopup()
})
connect()
