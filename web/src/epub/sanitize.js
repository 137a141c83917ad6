// Book documents never run scripts. Every resource of a book is judged by what it is, its
// media type read in lower case without parameters: markup (XHTML, HTML, SVG) is cleaned
// (script elements, event handler attributes, script and data links, frames of inline
// documents, refreshes, bases and links other than style sheets removed) and carries a
// policy that forbids scripts in case anything slips through; style sheets, images, fonts,
// sound and video are kept as they are; anything else (scripts, unknown kinds) is dropped.

const POLICY = "script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'"
const XHTML = 'http://www.w3.org/1999/xhtml'
const MARKUP = new Set(['application/xhtml+xml', 'text/html', 'image/svg+xml'])
const FONTS = new Set(['application/vnd.ms-opentype', 'application/x-font-ttf', 'application/x-font-otf',
    'application/x-font-truetype', 'application/x-font-opentype', 'application/font-sfnt',
    'application/font-woff', 'application/font-woff2', 'application/x-font-woff'])
// What a dropped resource becomes: nothing, as plain text (which nothing runs or downloads).
const DROPPED = 'text/plain'

// "TEXT/HTML; charset=utf-8" is text/html.
export const essence = type => String(type ?? '').split(';')[0].trim().toLowerCase()

// 'markup', 'keep' or 'drop', for a media type as a book names it.
export const judge = type => {
    const name = essence(type)
    if (MARKUP.has(name)) return 'markup'
    if (name === 'text/css' || FONTS.has(name)) return 'keep'
    if (/^(image|font|audio|video)\/[a-z0-9][a-z0-9!#$&^_.+-]*$/.test(name)) return 'keep'
    return 'drop'
}

const SCRIPTED_URL = /^\s*(javascript|vbscript|data|blob):/i
const FRAMES = new Set(['iframe', 'frame', 'object', 'embed'])

const cleanElement = el => {
    const frame = FRAMES.has(el.localName.toLowerCase())
    for (const { name, value } of Array.from(el.attributes)) {
        const lower = name.toLowerCase()
        const local = lower.replace(/^.*:/, '')
        if (lower.startsWith('on') || local === 'srcdoc') el.removeAttribute(name)
        else if (/^(href|src|action|formaction|data|to|from|values)$/.test(local)
            && /^\s*(javascript|vbscript):/i.test(value)) el.removeAttribute(name)
        else if (frame && /^(src|data|href)$/.test(local) && SCRIPTED_URL.test(value)) el.removeAttribute(name)
    }
}

const cleanDocument = doc => {
    for (const el of doc.querySelectorAll('script, noscript, base, meta[http-equiv="refresh" i]'))
        el.remove()
    for (const el of doc.querySelectorAll('link')) {
        const rel = (el.getAttribute('rel') ?? '').toLowerCase().split(/\s+/).filter(Boolean)
        if (!rel.every(word => word === 'stylesheet' || word === 'alternate')) el.remove()
    }
    for (const el of doc.querySelectorAll('*')) cleanElement(el)
    const head = doc.querySelector('head')
    if (head) {
        const meta = doc.createElementNS(head.namespaceURI ?? XHTML, 'meta')
        meta.setAttribute('http-equiv', 'Content-Security-Policy')
        meta.setAttribute('content', POLICY)
        head.prepend(meta)
    }
}

// The cleaned text and the type to show it as.
export const sanitizeMarkup = (text, type) => {
    const doc = new DOMParser().parseFromString(text, type)
    if (type !== 'text/html' && doc.querySelector('parsererror')) {
        // Not well-formed: read it as HTML, the way foliate falls back.
        const html = new DOMParser().parseFromString(text, 'text/html')
        cleanDocument(html)
        return { data: '<!DOCTYPE html>' + html.documentElement.outerHTML, type: 'text/html' }
    }
    cleanDocument(doc)
    const data = type === 'text/html'
        ? '<!DOCTYPE html>' + doc.documentElement.outerHTML
        : new XMLSerializer().serializeToString(doc)
    return { data, type }
}

const textOf = async data => {
    const value = await data
    if (typeof value === 'string') return value
    if (value instanceof Blob) return value.text()
    return ''
}

// Before the book is shown. The manifest's types are first read as the guard reads them,
// so foliate treats each resource as what it is (a "TEXT/HTML" chapter is parsed and has
// its links resolved like any other chapter).
export const guardBook = book => {
    for (const item of book.resources?.manifest ?? []) item.mediaType = essence(item.mediaType)
    book.transformTarget?.addEventListener('data', ({ detail }) => {
        const type = essence(detail.type)
        const verdict = judge(type)
        if (verdict === 'keep') {
            detail.type = type
            return
        }
        if (verdict === 'drop') {
            console.warn(`A resource of type "${type}" was left out: ${detail.name}`)
            Promise.resolve(detail.data).catch(() => {})
            detail.data = ''
            detail.type = DROPPED
            return
        }
        const cleaned = textOf(detail.data)
            .then(text => sanitizeMarkup(text, type))
            .catch(error => {
                console.error(`A section could not be loaded: ${error?.message ?? error}`)
                return { data: '', type: DROPPED }
            })
        detail.data = cleaned.then(result => result.data)
        detail.type = cleaned.then(result => result.type)
    })
}
