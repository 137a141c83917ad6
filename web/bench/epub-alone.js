// The floor of bench_open_book: foliate-js opening a local EPUB with nothing around it.
// The file comes in the query (?file=/path); the title becomes "ready" at the first relocation.
import '../src/shared/polyfills.js'
import 'foliate-js/view.js'

const path = new URLSearchParams(location.search).get('file')
const request = new XMLHttpRequest()
request.open('GET', 'file://' + path)
request.responseType = 'arraybuffer'
request.onload = async () => {
    const file = new File([request.response], 'book.epub', { type: 'application/epub+zip' })
    const view = document.createElement('foliate-view')
    document.body.append(view)
    view.addEventListener('relocate', () => { document.title = 'ready' }, { once: true })
    await view.open(file)
    view.renderer.setAttribute('flow', 'paginated')
    await view.init({ showTextStart: true })
}
request.send()
