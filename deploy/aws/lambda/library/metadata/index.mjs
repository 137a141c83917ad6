// What an uploaded file says about itself: title, author, publisher and a cover image, read
// from a file on disk. Missing values are filled in as the library shows them: the file name
// without its extension as title, "Unknown" as author.
import { kMaxCoverBytes } from '../limits.mjs';
import { readAudio } from './audio.mjs';
import { readEpub } from './epub.mjs';
import { readPdf } from './pdf.mjs';

// A file that is not what its name says, or too damaged to read; the message goes to the caller.
export class MetadataError extends Error {
  constructor(message) {
    super(message);
    this.name = 'MetadataError';
  }
}

// The item type the API exchanges for a file name, by its extension (any letter case).
export function kindOfFileName(fileName) {
  const dot = fileName.lastIndexOf('.');
  if (dot < 0) return null;
  const extension = fileName.slice(dot + 1).toLowerCase();
  return { epub: 'EPUB', pdf: 'PDF', mp3: 'MP3', m4a: 'MP4', m4b: 'MP4' }[extension] ?? null;
}

export function imageTypeOf(bytes) {
  if (!bytes || bytes.length < 4) return null;
  const starts = (prefix) => bytes.subarray(0, prefix.length).equals(Buffer.from(prefix, 'latin1'));
  if (starts('\x89PNG\r\n\x1a\n')) return 'image/png';
  if (starts('\xff\xd8\xff')) return 'image/jpeg';
  if (starts('GIF87a') || starts('GIF89a')) return 'image/gif';
  if (bytes.length >= 12 && starts('RIFF') && bytes.subarray(8, 12).toString('latin1') === 'WEBP') return 'image/webp';
  return null;
}

export function extensionOfImageType(type) {
  return type === 'image/jpeg' ? 'jpg' : type.split('/')[1];
}

const simplified = (text) => (text ?? '').replace(/\s+/gu, ' ').trim();

const readers = { EPUB: readEpub, PDF: readPdf, MP3: readAudio, MP4: readAudio };

// { title, author, publisher, cover (Buffer or null, at most kMaxCoverBytes), coverType (or null) }.
// Throws MetadataError.
export async function readMetadata(kind, path, fileName) {
  const found = await readers[kind](path, kind, (message) => new MetadataError(message));
  const title = simplified(found.title);
  const author = simplified(found.author);
  const dot = fileName.lastIndexOf('.');
  // A picture over the cover limit is left out: the item is registered without a cover.
  const coverType = found.cover && found.cover.length <= kMaxCoverBytes ? imageTypeOf(found.cover) : null;
  return {
    title: title || (dot > 0 ? fileName.slice(0, dot) : fileName),
    author: author || 'Unknown',
    publisher: simplified(found.publisher),
    cover: coverType ? found.cover : null,
    coverType,
  };
}
