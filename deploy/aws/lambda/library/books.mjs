// Registering an uploaded object as a library item: the key must lie under the caller's
// prefix, the file is read from the bucket into a scratch file, its metadata extracted, and its
// cover written beside the owner's other objects under "covers/".
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { LibraryError, ownerPrefix } from './errors.mjs';
import { extensionOfImageType, kindOfFileName, MetadataError, readMetadata } from './metadata/index.mjs';

export const transcriptKeyOf = (bookKey) => `${bookKey}.transcript`;

export async function registerBook(deps, owner, fileName, key) {
  const prefix = ownerPrefix(owner);
  if (!key.startsWith(prefix) || key.length === prefix.length) {
    throw new LibraryError('Unauthorized', `Not Authorized to register the object ${key}: your objects are under ${prefix}.`);
  }
  const kind = kindOfFileName(key);
  if (!kind) throw new LibraryError('UnsupportedFileType', `${key} is not an EPUB, PDF, MP3, M4A or M4B file.`);
  const object = await deps.objects.head(key);
  if (!object) throw new LibraryError('NotFound', `There is no object ${key} in the bucket.`);

  const scratch = path.join(os.tmpdir(), `korvel-${crypto.randomUUID()}`);
  let metadata;
  try {
    await deps.objects.download(key, scratch);
    metadata = await readMetadata(kind, scratch, fileName);
  } catch (error) {
    if (error instanceof MetadataError) throw new LibraryError('InvalidFile', error.message);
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
  if (kind === 'MP3' || kind === 'MP4') {
    const transcript = await deps.objects.head(transcriptKeyOf(key));
    if (transcript) {
      book.transcriptKey = transcriptKeyOf(key);
      book.transcriptSize = transcript.size;
    }
  }
  return book;
}
