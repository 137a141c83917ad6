// An EPUB's title, author, publisher and cover, from its package document (yauzl reads the
// ZIP from disk without holding it whole, @xmldom/xmldom reads the XML).
import path from 'node:path';
import { DOMParser } from '@xmldom/xmldom';
import yauzl from 'yauzl';
import { kMaxCoverBytes } from '../limits.mjs';

export const kMaxXmlBytes = 4 * 1024 * 1024;
const kDublinCore = 'http://purl.org/dc/elements/1.1/';

const promised = (fn) => new Promise((resolve, reject) => fn((error, value) => (error ? reject(error) : resolve(value))));

export async function openArchive(file) {
  const zip = await promised((cb) => yauzl.open(file, { lazyEntries: true, autoClose: false }, cb));
  const entries = new Map();
  await new Promise((resolve, reject) => {
    zip.on('entry', (entry) => {
      entries.set(entry.fileName, entry);
      zip.readEntry();
    });
    zip.on('end', resolve);
    zip.on('error', reject);
    zip.readEntry();
  });
  return { zip, entries };
}

// The entry's bytes, or null when it is missing, larger than limit or damaged.
export async function readEntry({ zip, entries }, name, limit) {
  const entry = name ? entries.get(name) : undefined;
  if (!entry || entry.uncompressedSize > limit) return null;
  try {
    const stream = await promised((cb) => zip.openReadStream(entry, cb));
    const chunks = [];
    for await (const chunk of stream) chunks.push(chunk);
    return Buffer.concat(chunks);
  } catch {
    return null;
  }
}

// Elements by local name, in document order, whatever their namespace.
export const elements = (document, localName) =>
  Array.from(document.getElementsByTagName('*')).filter((element) => element.localName === localName);

export function parseXml(bytes) {
  let fatal = false;
  const document = new DOMParser({
    onError: (level) => {
      if (level === 'fatalError') fatal = true;
    },
  }).parseFromString(bytes.toString('utf8'), 'application/xml');
  return { document, wellFormed: !fatal };
}

export function packagePath(containerXml) {
  const { document } = parseXml(containerXml);
  for (const rootfile of elements(document, 'rootfile')) {
    const mediaType = rootfile.getAttribute('media-type');
    if (!mediaType || mediaType === 'application/oebps-package+xml') return rootfile.getAttribute('full-path');
  }
  return '';
}

function readPackage(opf) {
  const { document, wellFormed } = parseXml(opf);
  const firstText = (name) =>
    Array.from(document.getElementsByTagNameNS(kDublinCore, name))
      .map((element) => element.textContent.replace(/\s+/gu, ' ').trim())
      .find((text) => text) ?? '';
  const hrefById = new Map();
  let coverImageHref = '';
  for (const item of elements(document, 'item')) {
    const href = item.getAttribute('href') ?? '';
    hrefById.set(item.getAttribute('id') ?? '', href);
    const properties = (item.getAttribute('properties') ?? '').split(' ').filter(Boolean);
    if (properties.includes('cover-image') && !coverImageHref) coverImageHref = href;
  }
  const coverMeta = elements(document, 'meta').find((meta) => meta.getAttribute('name') === 'cover');
  const coverId = coverMeta?.getAttribute('content') ?? '';
  return {
    title: firstText('title'),
    author: firstText('creator'),
    publisher: firstText('publisher'),
    coverHref: coverImageHref || (coverId ? hrefById.get(coverId) ?? '' : ''),
    wellFormed,
  };
}

// An href of the package document as the name of a ZIP entry; empty when it leaves the root.
export function entryName(packageFile, href) {
  if (!href) return '';
  let decoded;
  try {
    decoded = decodeURIComponent(href.split('#')[0]);
  } catch {
    return '';
  }
  const directory = packageFile.includes('/') ? packageFile.slice(0, packageFile.lastIndexOf('/') + 1) : '';
  const joined = path.posix.normalize(directory + decoded);
  if (joined === '..' || joined.startsWith('../') || joined.startsWith('/')) return '';
  return joined;
}

export async function readEpub(file, _kind, fail) {
  let archive;
  try {
    archive = await openArchive(file);
  } catch {
    throw fail('The file is not an EPUB: it is not a zip archive.');
  }
  try {
    const container = await readEntry(archive, 'META-INF/container.xml', kMaxXmlBytes);
    if (!container) throw fail('The EPUB has no readable META-INF/container.xml.');
    const packageFile = packagePath(container);
    const opf = await readEntry(archive, packageFile, kMaxXmlBytes);
    if (!opf) throw fail("The EPUB's package document cannot be read.");
    const found = readPackage(opf);
    if (!found.wellFormed && !found.title) throw fail("The EPUB's package document is not well-formed XML.");
    const cover = await readEntry(archive, entryName(packageFile, found.coverHref), kMaxCoverBytes);
    return { title: found.title, author: found.author, publisher: found.publisher, cover };
  } finally {
    archive.zip.close();
  }
}
