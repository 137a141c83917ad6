// A small EPUB 3: package document with title and author, an optional cover image, and
// chapters of XHTML in spine order.
import { zip } from './zip.js';

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// chapters: XHTML body contents; cover: image bytes (PNG or JPEG).
export function epub({ title = 'A Book', author = 'An Author', cover = null, chapters = ['<p>Text.</p>'] } = {}) {
  const coverType = cover && cover[0] === 0x89 ? 'image/png' : 'image/jpeg';
  const manifest = chapters.map((_, i) => `<item id="c${i}" href="text/c${i}.xhtml" media-type="application/xhtml+xml"/>`);
  if (cover) manifest.push(`<item id="cover" href="images/cover" media-type="${coverType}" properties="cover-image"/>`);
  const opf = `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:uuid:00000000-0000-4000-8000-000000000000</dc:identifier>
    <dc:title>${escape(title)}</dc:title><dc:creator>${escape(author)}</dc:creator><dc:language>en</dc:language>
  </metadata>
  <manifest>${manifest.join('')}</manifest>
  <spine>${chapters.map((_, i) => `<itemref idref="c${i}"/>`).join('')}</spine>
</package>`;
  const entries = [
    ['mimetype', 'application/epub+zip'],
    ['META-INF/container.xml', `<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>`],
    ['OEBPS/content.opf', opf],
    ...chapters.map((body, i) => [`OEBPS/text/c${i}.xhtml`, `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Chapter ${i + 1}</title><style>p { margin: 0 }</style></head>
<body>${body}</body></html>`]),
  ];
  if (cover) entries.push(['OEBPS/images/cover', cover]);
  return zip(entries);
}

// A PNG signature followed by filler: as many bytes as asked, recognised as a PNG by its start.
export const pngOfSize = (size) => Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), Buffer.alloc(size - 8, 7)]);
