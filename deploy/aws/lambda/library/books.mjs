// Registering an uploaded object as a library item: the key must lie under the caller's
// prefix and the object within the library's limits, which are checked from its HEAD before
// a byte is read; only then is it read from the bucket into a scratch file (the very object
// that was checked), its metadata extracted, and its cover written beside the owner's other
// objects under "covers/".
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { LibraryError, ownerPrefix } from './errors.mjs';
import { transcriptKeyOf } from './keys.mjs';
import { kMaxFileBytes, kMaxUserBytes } from './limits.mjs';
import { extensionOfImageType, kindOfFileName, MetadataError, readMetadata } from './metadata/index.mjs';

export { transcriptKeyOf } from './keys.mjs';

export const itemBytes = (book) => (book.bookSize ?? 0) + (book.transcriptSize ?? 0);

// An object refused for its size is removed (nobody can register it, and its owner cannot
// delete it), unless another of the owner's items uses it.
async function refuse(deps, key, otherBooks, error) {
  if (!otherBooks.some((b) => b.bookKey === key || b.transcriptKey === key)) {
    try {
      await deps.objects.remove([key]);
    } catch (failure) {
      console.error(`cannot remove the refused object ${key}: ${failure.name}: ${failure.message}`);
    }
  }
  throw error;
}

// otherBooks: the owner's items other than the one of this file name (which the new one replaces).
export async function registerBook(deps, owner, fileName, key, otherBooks = []) {
  const prefix = ownerPrefix(owner);
  if (!key.startsWith(prefix) || key.length === prefix.length) {
    throw new LibraryError('Unauthorized', `Not Authorized to register the object ${key}: your objects are under ${prefix}.`);
  }
  const kind = kindOfFileName(key);
  if (!kind) throw new LibraryError('UnsupportedFileType', `${key} is not an EPUB, PDF, MP3, M4A or M4B file.`);
  const object = await deps.objects.head(key);
  if (!object) throw new LibraryError('NotFound', `There is no object ${key} in the bucket.`);
  if (object.size > kMaxFileBytes) {
    await refuse(deps, key, otherBooks, new LibraryError('FileTooLarge',
      `${key} is ${object.size} bytes; a file may have at most ${kMaxFileBytes} bytes. It has been removed.`));
  }
  let transcript = null;
  if (kind === 'MP3' || kind === 'MP4') {
    transcript = await deps.objects.head(transcriptKeyOf(key));
    if (transcript && transcript.size > kMaxFileBytes) {
      console.error(`the transcript ${transcriptKeyOf(key)} of ${transcript.size} bytes is over the file limit: not attached`);
      transcript = null;
    }
  }
  const used = otherBooks.reduce((sum, book) => sum + itemBytes(book), 0) + object.size + (transcript?.size ?? 0);
  if (used > kMaxUserBytes) {
    await refuse(deps, key, otherBooks, new LibraryError('StorageLimitExceeded',
      `${key} would bring your library to ${used} bytes; it may have at most ${kMaxUserBytes} bytes. It has been removed.`));
  }

  const scratch = path.join(os.tmpdir(), `korvel-${crypto.randomUUID()}`);
  let metadata;
  try {
    await deps.objects.download(key, scratch, object);
    metadata = await readMetadata(kind, scratch, fileName);
  } catch (error) {
    if (error instanceof MetadataError) throw new LibraryError('InvalidFile', error.message);
    if (error?.name === 'ObjectChanged') {
      throw new LibraryError('Conflict', `${key} was replaced while it was being registered: register it again.`);
    }
    throw error;
  } finally {
    await fs.promises.rm(scratch, { force: true });
  }

  const book = {
    fileName,
    type: kind,
    title: metadata.title,
    author: metadata.author,
    publisher: metadata.publisher,
    bookKey: key,
    bookSize: object.size,
    transcriptSize: 0,
  };
  if (metadata.cover) {
    const coverKey = `${prefix}covers/${key.split('/').pop()}.${extensionOfImageType(metadata.coverType)}`;
    try {
      await deps.objects.put(coverKey, metadata.cover, metadata.coverType);
      book.coverKey = coverKey;
    } catch (error) {
      console.error(`cannot store the cover ${coverKey}: ${error.name}: ${error.message}`);
    }
  }
  if (transcript) {
    book.transcriptKey = transcriptKeyOf(key);
    book.transcriptSize = transcript.size;
  }
  return book;
}
