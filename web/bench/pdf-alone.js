// The floor of bench_open_book: pdf.js opening a local PDF and drawing its first page, with
// nothing around it. The file comes in the query (?file=/path); the title becomes "ready"
// once the first page is on screen.
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.js'
import workerSource from 'pdfjs-dist/legacy/build/pdf.worker.min.js' with { type: 'text' }

pdfjs.GlobalWorkerOptions.workerSrc = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }))
const path = new URLSearchParams(location.search).get('file')
const request = new XMLHttpRequest()
request.open('GET', 'file://' + path)
request.responseType = 'arraybuffer'
request.onload = async () => {
    const pdf = await pdfjs.getDocument({ data: new Uint8Array(request.response), isEvalSupported: false }).promise
    const page = await pdf.getPage(1)
    const base = page.getViewport({ scale: 1 })
    const viewport = page.getViewport({ scale: innerHeight / base.height })
    const canvas = document.createElement('canvas')
    canvas.width = viewport.width
    canvas.height = viewport.height
    document.body.append(canvas)
    await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise
    document.title = 'ready'
}
request.send()
