// The library API's fields as plain functions of the caller (owner = the user pool sub) and the
// field's arguments. Every read and write is scoped to the caller; objects live under
// "v1/<owner>/" of the library bucket.
import crypto from 'node:crypto';
import { itemBytes, registerBook } from './books.mjs';
import { LibraryError } from './errors.mjs';

export { LibraryError, ownerPrefix } from './errors.mjs';

export const kMaxBooks = 200;
export const kDefaultHighlights = 100;
export const kMaxHighlights = 1000;

const kClientId = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export const instant = (ms) => new Date(ms).toISOString();

function requiredText(input, field) {
  const text = input?.[field];
  if (typeof text !== 'string' || text === '') throw new LibraryError('BadRequest', `${field} must not be empty.`);
  return text;
}

function limitOf(args, fallback, maximum) {
  const limit = args?.limit;
  if (limit === null || limit === undefined) return fallback;
  if (!Number.isInteger(limit) || limit < 1) throw new LibraryError('BadRequest', 'limit must be at least 1.');
  return Math.min(limit, maximum);
}

const objectOrNull = (key) => (key ? { key } : null);

export function bookJson(book) {
  return {
    author: book.author,
    bookFile: objectOrNull(book.bookKey),
    bookmark: book.bookmark
      ? { type: book.bookmark.type, position: book.bookmark.position, createdAt: instant(book.bookmark.createdAt) }
      : null,
    coverFile: objectOrNull(book.coverKey),
    transcriptFile: objectOrNull(book.transcriptKey),
    type: book.type,
    fileName: book.fileName,
    title: book.title,
    publisher: book.publisher || null,
  };
}

function highlightJson(highlight) {
  const { highlightId, fileName, author, title, position, text, type, createdAt } = highlight;
  return { highlightId, fileName, author, title, position, text, type, createdAt: instant(createdAt) };
}

// Latest bookmark first, items without one last, then by file name.
function byBookmark(a, b) {
  const at = a.bookmark?.createdAt;
  const bt = b.bookmark?.createdAt;
  if (at !== bt) {
    if (at === undefined) return 1;
    if (bt === undefined) return -1;
    return bt - at;
  }
  return a.fileName < b.fileName ? -1 : a.fileName > b.fileName ? 1 : 0;
}

// deps: { store (LibraryStore), objects (aws-adapters s3Objects), users (cognitoUsers), bucket: { name, region } }
export function createLibrary(deps) {
  const now = Date.now;
  const newId = () => crypto.randomUUID();

  // The bytes the owner's items take (book files and transcripts; generated covers are not
  // counted), copied to custom:storage_used_bytes.
  async function publishUsage(caller) {
    const books = await deps.store.books(caller.owner);
    const used = books.reduce((sum, book) => sum + itemBytes(book), 0);
    try {
      await deps.users.setStorageUsed(caller.username, used);
    } catch (error) {
      // The rows are written; the next change of this user's library copies the figure again.
      console.error(`cannot update custom:storage_used_bytes of ${caller.owner}: ${error.name}: ${error.message}`);
    }
    return used;
  }

  async function removeObjects(keys) {
    if (!keys.length) return;
    try {
      await deps.objects.remove(keys);
    } catch (error) {
      console.error(`cannot remove ${keys.join(', ')}: ${error.name}: ${error.message}`);
    }
  }

  const fields = {
    async listBooks(caller, args) {
      const limit = limitOf(args, kMaxBooks, kMaxBooks);
      const books = (await deps.store.books(caller.owner)).sort(byBookmark).slice(0, limit);
      return { items: books.map(bookJson), nextToken: null };
    },

    async listHighlights(caller, args) {
      const limit = limitOf(args, kDefaultHighlights, kMaxHighlights);
      return { items: (await deps.store.highlights(caller.owner, limit)).map(highlightJson), nextToken: null };
    },

    async createHighlight(caller, { input }) {
      const highlight = {
        fileName: requiredText(input, 'fileName'),
        author: input.author ?? '',
        title: input.title ?? '',
        position: requiredText(input, 'position'),
        text: input.text ?? '',
        type: input.type,
      };
      // A client's id makes a create sent again (after a lost answer) store nothing new.
      const clientId = input.clientId ?? null;
      if (clientId !== null && !(typeof clientId === 'string' && kClientId.test(clientId))) {
        throw new LibraryError('BadRequest', 'clientId must be a lower-case UUID.');
      }
      const stored = await deps.store.addHighlight(caller.owner, highlight, clientId ?? newId(), now());
      if (!stored) throw new LibraryError('NotFound', `There is no item ${highlight.fileName} in your library.`);
      return highlightJson(stored);
    },

    async deleteHighlight(caller, { input }) {
      const id = requiredText(input, 'highlightId');
      if (!(await deps.store.removeHighlight(caller.owner, id))) throw new LibraryError('NotFound', `There is no highlight ${id}.`);
      return { highlightId: id };
    },

    async createBookmark(caller, { input }) {
      const fileName = requiredText(input, 'fileName');
      const book = await deps.store.setBookmark(caller.owner, fileName, input.type, requiredText(input, 'position'), now());
      if (!book) throw new LibraryError('NotFound', `There is no item ${fileName} in your library.`);
      return bookJson(book);
    },

    async deleteBook(caller, args) {
      const fileName = requiredText(args, 'fileName');
      const removed = await deps.store.removeBook(caller.owner, fileName);
      if (!removed) throw new LibraryError('NotFound', `There is no item ${fileName} in your library.`);
      await publishUsage(caller);
      await removeObjects([removed.bookKey, removed.coverKey, removed.transcriptKey].filter(Boolean));
      return bookJson(removed);
    },

    async createBook(caller, { input }) {
      const fileName = requiredText(input, 'fileName');
      const location = input.location ?? {};
      if (location.bucket !== deps.bucket.name) {
        throw new LibraryError('BadRequest', `Unknown bucket ${location.bucket}: objects are in ${deps.bucket.name}.`);
      }
      if (location.region !== deps.bucket.region) {
        throw new LibraryError('BadRequest', `The bucket is in ${deps.bucket.region}, not in ${location.region}.`);
      }
      const others = (await deps.store.books(caller.owner)).filter((b) => b.fileName !== fileName);
      const book = await registerBook(deps, caller.owner, fileName, requiredText(location, 'key'), others);
      const previous = await deps.store.saveBook(caller.owner, book, now());
      await publishUsage(caller);
      if (previous) {
        const kept = new Set([book.bookKey, book.coverKey, book.transcriptKey]);
        await removeObjects([previous.bookKey, previous.coverKey, previous.transcriptKey].filter((k) => k && !kept.has(k)));
      }
      // The bookmark an earlier item of this name had is kept.
      return bookJson({ ...book, bookmark: previous?.bookmark });
    },
  };

  return {
    fields,
    // Runs one field for the caller ({ owner, username }); unknown fields are refused.
    resolve(fieldName, caller, args) {
      if (!Object.hasOwn(fields, fieldName)) throw new LibraryError('BadRequest', `Unknown field ${fieldName}.`);
      if (!caller?.owner) throw new LibraryError('Unauthorized', 'The caller is not a signed-in user.');
      return fields[fieldName](caller, args ?? {});
    },
  };
}
