// Continuous pages in one scrolling column. Only the pages within about a screen of the
// view are drawn; the others are placeholders of the right size, so a long document opens
// as fast as a short one.
import { PageView } from './pages.js'

const NEAR = '150% 0px'
const MAX_DRAWN = 10
const GAP = 10

export class PdfViewer {
    constructor(container, onPageChange) {
        this.container = container
        this.onPageChange = onPageChange
        this.pdf = null
        this.pages = []
        this.scale = 1
        this.current = 0
        this.quiet = true // no page reports until the document has been announced
        this.near = new Set()
        this.highlights = new Map() // page -> [{ position, rects }]
        this.color = '#ffeb3bff'
        this.observer = new IntersectionObserver(entries => this.#onIntersect(entries),
            { root: container, rootMargin: NEAR })
        this.scrollPending = false
        container.addEventListener('scroll', () => {
            if (this.scrollPending) return
            this.scrollPending = true
            requestAnimationFrame(() => {
                this.scrollPending = false
                this.#updateCurrent()
            })
        })
    }

    // Opens at the given scale when there is one, else fitted; answers the scale used and
    // the one at which a whole page fits.
    async open(pdf, { fitToPage, pageNumber, scale }) {
        this.pdf = pdf
        this.quiet = true
        const first = (await pdf.getPage(1)).getViewport({ scale: 1 })
        const size = { width: first.width, height: first.height }
        const fragment = document.createDocumentFragment()
        for (let number = 1; number <= pdf.numPages; number++) {
            const page = new PageView(number, size)
            this.pages.push(page)
            fragment.append(page.div)
        }
        this.scale = Number.isFinite(scale) && scale > 0 ? scale : this.fitScale(size, fitToPage)
        this.container.style.setProperty('--scale-factor', String(this.scale))
        this.container.append(fragment)
        for (const page of this.pages) this.observer.observe(page.div)
        this.#paintAll()
        this.goToPage(pageNumber)
        this.#updateCurrent()
        return { scale: this.scale, pageScale: this.fitScale(size, 'page') }
    }

    // Reports the current page and, from now on, every change of it.
    announce() {
        this.quiet = false
        if (this.current) this.onPageChange(this.current)
    }

    fitScale(size, fitToPage) {
        const width = this.container.clientWidth - 2 * GAP
        const height = this.container.clientHeight - 2 * GAP
        const scale = fitToPage === 'width' ? width / size.width
            : fitToPage === 'page' ? Math.min(width / size.width, height / size.height)
            : height / size.height
        return Number.isFinite(scale) && scale > 0 ? scale : 1
    }

    setScale(scale) {
        if (!Number.isFinite(scale) || scale <= 0 || !this.pdf) return
        const page = this.pages[this.current - 1]
        const offset = page ? (this.container.scrollTop - page.div.offsetTop) / page.div.offsetHeight : 0
        this.scale = scale
        this.container.style.setProperty('--scale-factor', String(scale))
        for (const view of this.pages) view.release()
        if (page) this.container.scrollTop = page.div.offsetTop + offset * page.div.offsetHeight
        for (const number of this.near) this.#draw(this.pages[number - 1])
    }

    goToPage(number, top = 0) {
        const page = this.pages[number - 1]
        if (!Number.isInteger(number) || !page) return false
        this.container.scrollTop = page.div.offsetTop - GAP + top * this.scale
        this.#updateCurrent()
        return true
    }

    setHighlights(list, color) {
        this.color = color
        this.highlights = new Map()
        for (const item of list) this.#remember(item)
        this.#paintAll()
    }

    addHighlight(item) {
        this.#remember(item)
        this.pages[item.page - 1]?.paintHighlights(this.highlights.get(item.page), this.color)
    }

    removeHighlight(position) {
        for (const [page, list] of this.highlights) {
            const kept = list.filter(item => item.position !== position)
            if (kept.length === list.length) continue
            this.highlights.set(page, kept)
            this.pages[page - 1]?.paintHighlights(kept, this.color)
        }
    }

    // The highlight under a point of a page, in that page's units.
    highlightAt(pageNumber, x, y) {
        for (const item of this.highlights.get(pageNumber) ?? []) {
            if (item.rects.some(r => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom))
                return item
        }
        return null
    }

    pageOf(node) {
        const div = (node instanceof Element ? node : node?.parentElement)?.closest?.('.page')
        return div ? this.pages[Number(div.dataset.pageNumber) - 1] ?? null : null
    }

    close() {
        this.observer.disconnect()
        for (const page of this.pages) page.release()
        this.pages = []
        this.near.clear()
        this.container.replaceChildren()
        this.pdf = null
        this.current = 0
        this.quiet = true
    }

    #remember(item) {
        const list = this.highlights.get(item.page) ?? []
        list.push(item)
        this.highlights.set(item.page, list)
    }

    #paintAll() {
        for (const [page, list] of this.highlights)
            this.pages[page - 1]?.paintHighlights(list, this.color)
    }

    #onIntersect(entries) {
        for (const entry of entries) {
            const page = this.pages[Number(entry.target.dataset.pageNumber) - 1]
            if (!page) continue
            if (entry.isIntersecting) {
                this.near.add(page.number)
                this.#draw(page)
            } else {
                this.near.delete(page.number)
                page.release()
            }
        }
        this.#limitDrawn()
    }

    #draw(page) {
        if (page && this.pdf) page.render(this.pdf, this.scale)
    }

    #limitDrawn() {
        const drawn = this.pages.filter(page => page.rendered)
        if (drawn.length <= MAX_DRAWN) return
        drawn.sort((a, b) => Math.abs(b.number - this.current) - Math.abs(a.number - this.current))
        for (const page of drawn.slice(0, drawn.length - MAX_DRAWN)) page.release()
    }

    #updateCurrent() {
        if (!this.pages.length) return
        const probe = this.container.scrollTop + Math.min(this.container.clientHeight / 3, 200)
        let low = 0
        let high = this.pages.length - 1
        while (low < high) {
            const middle = (low + high + 1) >> 1
            if (this.pages[middle].div.offsetTop <= probe) low = middle
            else high = middle - 1
        }
        const number = low + 1
        if (number === this.current) return
        this.current = number
        if (!this.quiet) this.onPageChange(number)
    }
}
