// What the backend enforces whatever a client signs: CreateBook checks an object's size from its
// HEAD before reading a byte and removes what it refuses; the upload guard removes objects over
// the per-file limit as S3 reports them; covers are bounded; a download reads only the object
// that was checked. The library runs over dynalite with the stack's tables; the bucket is the
// in-memory one of test/support/memory-bucket.js.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Readable } from 'node:stream';
import { after, before, describe, test } from 'node:test';
import { DynamoDBDocumentClient } from '@aws-sdk/lib-dynamodb';
import { s3Objects } from '../lambda/library/aws-adapters.mjs';
import { createLibrary } from '../lambda/library/library.mjs';
import { kMaxCoverBytes, kMaxFileBytes, kMaxUserBytes } from '../lambda/library/limits.mjs';
import { readMetadata } from '../lambda/library/metadata/index.mjs';
import { LibraryStore } from '../lambda/library/store.mjs';
import { guardUploads } from '../lambda/uploads/guard.mjs';
import { startDynamo } from './support/dynalite.js';
import { epub, pngOfSize } from './support/epub.js';
import { memoryBucket } from './support/memory-bucket.js';
import { m4b } from './support/mp4.js';
import { synthesize } from './support/synth.js';

let synth; let dynamo; let store; let scratch;

before(async () => {
  synth = synthesize();
  dynamo = await startDynamo(synth.template);
  const documents = DynamoDBDocumentClient.from(dynamo.client, { marshallOptions: { removeUndefinedValues: true } });
  store = new LibraryStore(documents, { itemsTable: dynamo.names.items, highlightsTable: dynamo.names.highlights });
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-limits-'));
});
after(async () => {
  await dynamo?.stop();
  synth?.remove();
  fs.rmSync(scratch, { recursive: true, force: true });
});

describe('CreateBook within the limits', () => {
  const book = epub({ title: 'Sized' });
  const audio = m4b({ title: 'Spoken', artist: 'Reader', album: 'Album' });
  // Items the owner has before: [fileName, key, bookSize, transcriptSize].
  const cases = [
    // [name, items before, fileName, key, size, transcript size or null, outcome]
    ['a file of exactly the per-file limit is registered', [], 'Exact.epub', 'Exact.epub', kMaxFileBytes, null, 'registered'],
    ['one byte more is refused, unread, and removed', [], 'Huge.epub', 'Huge.epub', kMaxFileBytes + 1, null, 'FileTooLarge'],
    ['a library brought to exactly the user limit is fine', [['Old.pdf', 'Old.pdf', kMaxUserBytes - kMaxFileBytes, 0]],
      'Fills.epub', 'Fills.epub', kMaxFileBytes, null, 'registered'],
    ['one byte past the user limit is refused, unread, and removed', [['Old.pdf', 'Old.pdf', kMaxUserBytes - kMaxFileBytes + 1, 0]],
      'Spills.epub', 'Spills.epub', kMaxFileBytes, null, 'StorageLimitExceeded'],
    ['the item of the same name, being replaced, is not counted', [['Same.epub', 'Same_v1.epub', kMaxUserBytes - 10, 0]],
      'Same.epub', 'Same_v2.epub', kMaxFileBytes, null, 'registered'],
    ["an audiobook's transcript counts, up to the limit", [['Old.pdf', 'Old.pdf', 200_000_000, 10]],
      'Talk.m4b', 'Talk.m4b', 199_999_990, 100_000_000, 'registered'],
    ["an audiobook's transcript counts, past the limit", [['Old.pdf', 'Old.pdf', 200_000_000, 11]],
      'Talk.m4b', 'Talk.m4b', 199_999_990, 100_000_000, 'StorageLimitExceeded'],
    ['a refused object another item uses stays', [['Shared.epub', 'Shared.epub', 400_000_000, 0]],
      'Alias.epub', 'Shared.epub', 150_000_000, null, 'StorageLimitExceeded (kept)'],
  ];
  cases.forEach(([name, itemsBefore, fileName, keyName, size, transcriptSize, outcome], index) => {
    test(name, async () => {
      const owner = `owner-${index}`;
      const prefix = `v1/${owner}/`;
      const bucket = memoryBucket();
      const figures = [];
      for (const [itemName, itemKey, bookSize, itemTranscript] of itemsBefore) {
        await store.saveBook(owner, { fileName: itemName, type: 'PDF', title: itemName, author: 'A', publisher: '',
          bookKey: prefix + itemKey, bookSize, transcriptSize: itemTranscript }, 1);
      }
      const key = prefix + keyName;
      const isAudio = keyName.endsWith('.m4b');
      // The object claims its size but holds a small real file, which a download writes.
      bucket.set(key, isAudio ? audio : book, { size });
      if (transcriptSize !== null) bucket.set(`${key}.transcript`, 'x', { size: transcriptSize });
      const downloadable = { ...bucket, download: async (k, file, expected) => {
        bucket.calls.downloads.push(k);
        assert.equal(expected.etag, bucket.objects.get(k).etag, 'the download names the object that was checked');
        fs.writeFileSync(file, bucket.objects.get(k).bytes);
      } };
      const library = createLibrary({
        store, objects: downloadable, bucket: { name: 'korvel-library', region: 'eu-west-2' },
        users: { setStorageUsed: async (_user, bytes) => figures.push(bytes) },
      });
      const call = library.resolve('createBook', { owner, username: owner },
        { input: { fileName, location: { bucket: 'korvel-library', key, region: 'eu-west-2' } } });
      if (outcome === 'registered') {
        const registered = await call;
        assert.equal(registered.fileName, fileName);
        assert.equal(registered.bookFile.key, key);
        const items = await store.books(owner);
        const item = items.find((b) => b.fileName === fileName);
        assert.equal(item.bookSize, size);
        assert.equal(item.transcriptSize, transcriptSize ?? 0);
        assert.ok(figures.at(-1) <= kMaxUserBytes);
        assert.deepEqual(bucket.calls.removals.flat().filter((k) => k === key), []);
        return;
      }
      const [type] = outcome.split(' ');
      await assert.rejects(call, (e) => e.name === type && new RegExp(String(type === 'FileTooLarge' ? kMaxFileBytes : kMaxUserBytes)).test(e.message));
      assert.deepEqual(bucket.calls.downloads, [], 'nothing was read');
      assert.equal(bucket.objects.has(key), outcome.endsWith('(kept)'));
      assert.deepEqual((await store.books(owner)).map((b) => b.fileName).sort(), itemsBefore.map(([n]) => n).sort());
      assert.deepEqual(figures, [], 'the storage figure is not touched');
    });
  });
});

describe('covers', () => {
  const cases = [
    // [kind, cover size, kept]
    ['EPUB', kMaxCoverBytes, true],
    ['EPUB', kMaxCoverBytes + 1, false],
    ['MP4', kMaxCoverBytes, true],
    ['MP4', kMaxCoverBytes + 1, false],
  ];
  for (const [kind, size, kept] of cases) {
    test(`an ${kind} cover of ${size} bytes is ${kept ? 'kept' : 'left out, the item registered without one'}`, async () => {
      const cover = pngOfSize(size);
      const file = path.join(scratch, `cover-${kind}-${size}`);
      fs.writeFileSync(file, kind === 'EPUB' ? epub({ title: 'Covered', cover }) : m4b({ title: 'Covered', artist: 'A', album: 'B', cover }));
      const found = await readMetadata(kind, file, `Covered.${kind === 'EPUB' ? 'epub' : 'm4b'}`);
      assert.equal(found.title, 'Covered');
      assert.equal(found.cover?.length ?? 0, kept ? size : 0);
      assert.equal(found.coverType, kept ? 'image/png' : null);
    });
  }
});

describe('downloading a checked object', () => {
  // An S3 client that answers GetObject with the given body (or error) and records the request.
  const client = (answer) => {
    const sent = [];
    return { sent, send: async (command) => { sent.push(command.input); if (answer instanceof Error) throw answer; return { Body: Readable.from([answer]) }; } };
  };
  const cases = [
    ['the checked object is written whole', Buffer.alloc(1000, 1), { size: 1000, etag: '"abc"' }, null],
    ['a body longer than the size checked is cut off', Buffer.alloc(1001, 1), { size: 1000, etag: '"abc"' }, 'ObjectChanged'],
    ['an object replaced since its HEAD is refused by S3', Object.assign(new Error('At least one of the pre-conditions you specified did not hold'),
      { name: 'PreconditionFailed', $metadata: { httpStatusCode: 412 } }), { size: 1000, etag: '"abc"' }, 'ObjectChanged'],
  ];
  for (const [name, answer, expected, failure] of cases) {
    test(name, async () => {
      const s3 = client(answer);
      const file = path.join(scratch, `download-${name.length}`);
      const download = s3Objects(s3, 'korvel-library').download('v1/a/Book.epub', file, expected);
      if (failure) {
        await assert.rejects(download, { name: failure });
      } else {
        await download;
        assert.ok(fs.readFileSync(file).equals(answer));
      }
      assert.equal(s3.sent[0].IfMatch, expected.etag, 'the GET names the entity tag of the HEAD');
    });
  }
});

describe('the upload guard', () => {
  const event = (bucket, key, size) => ({ source: 'aws.s3', 'detail-type': 'Object Created',
    detail: { bucket: { name: bucket }, object: { key, size, etag: '0' } } });
  const cases = [
    // [name, stored key, stored size, event key, bucket, outcome]
    ['removes an object over the per-file limit', 'v1/alice/Huge.pdf', kMaxFileBytes + 1, 'v1/alice/Huge.pdf', 'korvel-library', 'removed'],
    ['keeps what the key holds now when a smaller upload replaced it', 'v1/alice/Huge.pdf', kMaxFileBytes, 'v1/alice/Huge.pdf', 'korvel-library', 'kept'],
    ['finds a key the event gives URL-encoded', 'v1/alice/My Book é+.pdf', kMaxFileBytes + 1, 'v1/alice/My+Book+%C3%A9%2B.pdf', 'korvel-library', 'removed'],
    ['leaves objects outside v1/ alone', 'transcribe-output/k.json', kMaxFileBytes + 1, 'transcribe-output/k.json', 'korvel-library', 'ignored'],
    ['leaves another bucket alone', 'v1/alice/Huge.pdf', kMaxFileBytes + 1, 'v1/alice/Huge.pdf', 'someone-else', 'ignored'],
  ];
  for (const [name, storedKey, size, eventKey, bucketName, outcome] of cases) {
    test(name, async () => {
      const bucket = memoryBucket();
      bucket.set(storedKey, 'x', { size });
      const answer = await guardUploads({ objects: bucket, bucket: 'korvel-library' })(event(bucketName, eventKey, kMaxFileBytes + 1));
      assert.ok(outcome in answer, JSON.stringify(answer));
      assert.equal(bucket.objects.has(storedKey), outcome !== 'removed');
    });
  }
});
