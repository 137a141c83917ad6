// Book documents never run scripts: script elements, event handler attributes and
// javascript: links are removed before a section is shown, and every section carries a
// policy that forbids scripts in case anything slips through.

const MARKUP = /^(application\/xhtml\+xml|text\/html|image\/svg\+xml)$/
const POLICY = "script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'"
const XHTML = 'http://www.w3.org/1999/xhtml'

const cleanDocument = doc => {
    for (const el of doc.querySelectorAll('script, noscript, iframe[srcdoc], meta[http-equiv="refresh" i]'))
        el.remove()
    for (const el of doc.querySelectorAll('*')) {
        for (const { name, value } of Array.from(el.attributes)) {
            const lower = name.toLowerCase()
            if (lower.startsWith('on')) el.removeAttribute(name)
            else if (/(^|:)(href|src|action|formaction|data)$/.test(lower)
                && /^\s*(javascript|vbscript):/i.test(value)) el.removeAttribute(name)
        }
    }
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

export const guardBook = book => {
    book.transformTarget?.addEventListener('data', ({ detail }) => {
        const type = detail.type
        if (!MARKUP.test(type)) return
        const cleaned = Promise.resolve(detail.data)
            .then(data => typeof data === 'string'
                ? sanitizeMarkup(data, type) : { data: '', type })
            .catch(error => {
                console.error(`A section could not be loaded: ${error?.message ?? error}`)
                return { data: '', type }
            })
        detail.data = cleaned.then(result => result.data)
        detail.type = cleaned.then(result => result.type)
    })
}
