// Turns the bytes of a local file into a foliate book, or explains why it cannot.
import { configure, ZipReader, BlobReader, TextWriter, BlobWriter } from 'foliate-js/vendor/zip.js'
import { EPUB } from 'foliate-js/epub.js'

export class BookError extends Error {
    constructor(title, detail) {
        super(title)
        this.title = title
        this.detail = detail
    }
}

// Font obfuscation is not DRM; every other encryption algorithm is.
const FONT_OBFUSCATION = new Set([
    'http://www.idpf.org/2008/embedding',
    'http://ns.adobe.com/pdf/enc#RC',
])
const RIGHTS_FILES = ['META-INF/rights.xml', 'META-INF/license.lcpl', 'META-INF/sinf.xml']

const isZip = bytes => bytes.length >= 4
    && bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 0x03 && bytes[3] === 0x04

const makeLoader = async blob => {
    configure({ useWebWorkers: false })
    const reader = new ZipReader(new BlobReader(blob))
    const entries = await reader.getEntries()
    const map = new Map(entries.map(entry => [entry.filename, entry]))
    const load = read => (name, ...args) => map.has(name) ? read(map.get(name), ...args) : null
    return {
        has: name => map.has(name),
        loadText: load(entry => entry.getData(new TextWriter())),
        loadBlob: load((entry, type) => entry.getData(new BlobWriter(type))),
        getSize: name => map.get(name)?.uncompressedSize ?? 0,
    }
}

const isProtected = async loader => {
    if (RIGHTS_FILES.some(name => loader.has(name))) return true
    const text = await loader.loadText('META-INF/encryption.xml')
    if (!text) return false
    const doc = new DOMParser().parseFromString(text, 'application/xml')
    const methods = Array.from(doc.getElementsByTagNameNS('*', 'EncryptionMethod'))
    return methods.some(method => !FONT_OBFUSCATION.has(method.getAttribute('Algorithm')))
}

export const openBook = async bytes => {
    if (!isZip(new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength))))
        throw new BookError('This file is not an EPUB book.',
            'It may be damaged, or a file of another kind.')
    let loader
    try {
        loader = await makeLoader(new Blob([bytes], { type: 'application/epub+zip' }))
    } catch (error) {
        throw new BookError('This book is damaged and cannot be opened.', String(error?.message ?? error))
    }
    if (await isProtected(loader))
        throw new BookError('This book is protected by DRM and cannot be opened.',
            'Korvel can only show books without copy protection.')
    try {
        const book = await new EPUB(loader).init()
        if (!book.sections?.length) throw new Error('The book has no readable sections.')
        return book
    } catch (error) {
        throw new BookError('This book is damaged and cannot be opened.', String(error?.message ?? error))
    }
}
