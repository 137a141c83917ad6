// The running text of an EPUB: its spine's XHTML documents in reading order, markup dropped.
// Only what a vocabulary needs: no layout, entities of XML and the common named ones decoded.
import { elements, entryName, kMaxXmlBytes, openArchive, packagePath, parseXml, readEntry } from '../library/metadata/epub.mjs';

const kNamed = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ', rsquo: '’', lsquo: '‘', rdquo: '”', ldquo: '“', mdash: '—', ndash: '–', hellip: '…' };

function decodeEntities(text) {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : ' ';
    }
    return kNamed[name.toLowerCase()] ?? ' ';
  });
}

// The text of one XHTML document: its body without tags, scripts and styles.
export function textOfXhtml(source) {
  const body = /<body[\s>][\s\S]*?(?:<\/body>|$)/i.exec(source)?.[0] ?? source;
  return decodeEntities(body
    .replace(/<(script|style)[\s>][\s\S]*?<\/\1>/gi, ' ')
    .replace(/<!--[\s\S]*?-->/g, ' ')
    .replace(/<\/?(p|div|h[1-6]|li|br|tr|section|blockquote)\b[^>]*>/gi, '\n')
    .replace(/<[^>]*>/g, ''));
}

// The spine's documents, in order, as ZIP entry names.
function spineEntries(packageFile, opf) {
  const { document } = parseXml(opf);
  const manifest = new Map(elements(document, 'item').map((item) => [item.getAttribute('id') ?? '', item]));
  return elements(document, 'itemref').map((ref) => manifest.get(ref.getAttribute('idref') ?? ''))
    .filter((item) => item && /x?html/.test(item.getAttribute('media-type') ?? ''))
    .map((item) => entryName(packageFile, item.getAttribute('href') ?? ''))
    .filter(Boolean);
}

// At most maxChars characters of the book's text. Throws when the file is not an EPUB.
export async function readEpubText(file, { maxChars = 4_000_000 } = {}) {
  const archive = await openArchive(file);
  try {
    const container = await readEntry(archive, 'META-INF/container.xml', kMaxXmlBytes);
    if (!container) throw new Error('the EPUB has no readable META-INF/container.xml');
    const packageFile = packagePath(container);
    const opf = await readEntry(archive, packageFile, kMaxXmlBytes);
    if (!opf) throw new Error("the EPUB's package document cannot be read");
    const parts = [];
    let length = 0;
    for (const name of spineEntries(packageFile, opf)) {
      if (length >= maxChars) break;
      const bytes = await readEntry(archive, name, kMaxXmlBytes);
      if (!bytes) continue;
      const text = textOfXhtml(bytes.toString('utf8')).slice(0, maxChars - length);
      parts.push(text);
      length += text.length + 1;
    }
    return parts.join('\n');
  } finally {
    archive.zip.close();
  }
}
