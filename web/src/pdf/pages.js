// One page of the document in the viewer: a placeholder of the right size at all times,
// a canvas and a text layer only while it is near the view.
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.js'

export class PageView {
    constructor(number, size) {
        this.number = number
        this.size = size // { width, height } at scale 1
        this.page = null
        this.task = null
        this.textTask = null
        this.rendered = false
        this.div = document.createElement('div')
        this.div.className = 'page'
        this.div.dataset.pageNumber = String(number)
        this.highlightLayer = document.createElement('div')
        this.highlightLayer.className = 'highlightLayer'
        this.div.append(this.highlightLayer)
        this.applySize()
    }

    applySize() {
        this.div.style.width = `calc(var(--scale-factor) * ${this.size.width}px)`
        this.div.style.height = `calc(var(--scale-factor) * ${this.size.height}px)`
    }

    async render(pdf, scale) {
        if (this.rendered) return
        this.rendered = true
        try {
            this.page ??= await pdf.getPage(this.number)
            const base = this.page.getViewport({ scale: 1 })
            if (base.width !== this.size.width || base.height !== this.size.height) {
                this.size = { width: base.width, height: base.height }
                this.applySize()
            }
            if (!this.rendered) return
            const viewport = this.page.getViewport({ scale })
            const ratio = Math.min(window.devicePixelRatio || 1, 2)
            const canvas = document.createElement('canvas')
            canvas.width = Math.floor(viewport.width * ratio)
            canvas.height = Math.floor(viewport.height * ratio)
            canvas.style.width = '100%'
            canvas.style.height = '100%'
            const textLayer = document.createElement('div')
            textLayer.className = 'textLayer'
            this.div.prepend(canvas)
            this.div.append(textLayer)
            this.task = this.page.render({
                canvasContext: canvas.getContext('2d', { alpha: false }),
                viewport,
                transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : null,
            })
            this.task.promise.then(() => canvas.classList.add('drawn'), () => {})
            this.textTask = pdfjs.renderTextLayer({
                textContentSource: this.page.streamTextContent(),
                container: textLayer,
                viewport,
            })
            await Promise.all([this.task.promise, this.textTask.promise])
            this.div.classList.add('rendered')
        } catch (error) {
            if (error?.name !== 'RenderingCancelledException')
                console.warn(`Page ${this.number} was not drawn: ${error?.message ?? error}`)
        }
    }

    release() {
        if (!this.rendered) return
        this.rendered = false
        this.task?.cancel()
        this.textTask?.cancel()
        this.task = null
        this.textTask = null
        this.div.classList.remove('rendered')
        for (const el of this.div.querySelectorAll('canvas, .textLayer')) {
            if (el instanceof HTMLCanvasElement) el.width = el.height = 0
            el.remove()
        }
        this.page?.cleanup()
    }

    paintHighlights(list, color) {
        this.highlightLayer.replaceChildren()
        for (const { rects } of list) {
            for (const rect of rects) {
                const box = document.createElement('div')
                box.className = 'highlight'
                box.style.left = `calc(var(--scale-factor) * ${rect.left}px)`
                box.style.top = `calc(var(--scale-factor) * ${rect.top}px)`
                box.style.width = `calc(var(--scale-factor) * ${rect.right - rect.left}px)`
                box.style.height = `calc(var(--scale-factor) * ${rect.bottom - rect.top}px)`
                box.style.background = color
                this.highlightLayer.append(box)
            }
        }
    }
}
