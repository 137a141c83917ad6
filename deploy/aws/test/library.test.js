// The bundled Lambda resolver, exactly as the stack deploys it, against real stand-ins: dynalite
// with the stack's tables, and korvel-local's bucket and accounts (test/support/bucket-front.js
// says what a loopback front adds). The demo library korvel-local made for its demo account is
// registered again through the resolver and must come out as korvel-local registered it.
//
//   KORVEL_LOCAL=PATH/TO/korvel-local node --test test/library.test.js
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { GetObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { createPresignedPost } from '@aws-sdk/s3-presigned-post';
import { startBucketFront } from './support/bucket-front.js';
import { startDynamo } from './support/dynalite.js';
import { startKorvelLocal } from './support/korvel-local.js';
import { m4b } from './support/mp4.js';
import { bundleDirectory, synthesize } from './support/synth.js';

const binary = process.env.KORVEL_LOCAL;
const kListBooks = `query ListBooks { listBooks(limit: 200) { items { author bookFile { key } bookmark { type position createdAt }
  coverFile { key } transcriptFile { key } type fileName title publisher } } }`;
const kDemo = ['Welcome to Korvel.epub', 'Korvel at a Glance.pdf', 'Welcome to Korvel Audiobook.mp3'];

let synth; let bundle; let local; let dynamo; let front;
let alice; let bob; let aliceLibrary; let bobLibrary; let reference;
const clients = [];

// The bundle makes its own SDK clients; they are pointed at the stand-ins.
function libraryFor(user) {
  front.allow(user.credentials);
  const library = bundle.libraryFromEnvironment(environment(), {
    dynamodb: { region: 'eu-west-2', endpoint: dynamo.endpoint, credentials: { accessKeyId: 'local', secretAccessKey: 'local' } },
    s3: { endpoint: front.url, forcePathStyle: true, credentials: user.credentials },
    cognito: { region: 'eu-west-2', endpoint: front.url, credentials: user.credentials },
  });
  return { call: (field, args = {}) => library.resolve(field, { owner: user.sub, username: user.username }, args) };
}

function environment() {
  return {
    ITEMS_TABLE: dynamo.names.items, HIGHLIGHTS_TABLE: dynamo.names.highlights, BUCKET_NAME: 'korvel-library',
    BUCKET_REGION: 'eu-west-2', USER_POOL_ID: local.deployment.userPoolId,
  };
}

// The object as the app downloads it: a signed GET straight to korvel-local's bucket.
async function download(user, key) {
  const s3 = new S3Client({ region: 'eu-west-2', endpoint: local.deployment.bucketUrl, forcePathStyle: true, credentials: user.credentials });
  try {
    const { Body, ContentType } = await s3.send(new GetObjectCommand({ Bucket: 'korvel-library', Key: key }));
    return { bytes: Buffer.from(await Body.transformToByteArray()), type: ContentType };
  } finally {
    s3.destroy();
  }
}

// Uploads bytes under the user's prefix as the app does (a POST policy to korvel-local).
async function upload(user, name, bytes, contentType) {
  const s3 = new S3Client({ region: 'eu-west-2', endpoint: local.deployment.bucketUrl, forcePathStyle: true, credentials: user.credentials });
  const key = `v1/${user.sub}/${name}`;
  try {
    const { url, fields } = await createPresignedPost(s3, { Bucket: 'korvel-library', Key: key, Fields: { 'Content-Type': contentType },
      Conditions: [['eq', '$Content-Type', contentType]], Expires: 300 });
    const form = new FormData();
    for (const [k, v] of Object.entries(fields)) form.append(k, v);
    form.append('file', new Blob([bytes]), name);
    const answer = await fetch(url, { method: 'POST', body: form });
    assert.equal(answer.status, 204, await answer.text());
    return key;
  } finally {
    s3.destroy();
  }
}

const rejectsWith = (promise, name, message) => assert.rejects(promise, (e) => e.name === name && (!message || message.test(e.message)));
const storageFigure = (user) => front.attributeUpdates.filter((u) => u.Username === user.username).at(-1)?.UserAttributes;

before(async () => {
  assert.ok(binary && fs.existsSync(binary), 'KORVEL_LOCAL names the korvel-local executable');
  synth = synthesize({ bundle: true });
  const bundleDir = bundleDirectory(synth.outdir, synth.template.toJSON(), 'Korvel library API');
  bundle = await import(pathToFileURL(path.join(bundleDir, 'index.mjs')));
  [local, dynamo] = await Promise.all([startKorvelLocal(binary, 'demo@korvel.local'), startDynamo(synth.template)]);
  front = await startBucketFront(local.deployment.bucketUrl);
  alice = await local.demoUser();
  bob = await local.newUser('bob.cloud@example.com');
  aliceLibrary = libraryFor(alice);
  bobLibrary = libraryFor(bob);
  reference = (await local.graphql(alice, kListBooks)).data.listBooks.items;
  assert.deepEqual(reference.map((b) => b.fileName).sort(), [...kDemo].sort());
});

after(async () => {
  for (const c of clients) c.destroy();
  await Promise.all([front?.stop(), dynamo?.stop(), local?.stop()]);
  synth?.remove();
});

describe('createBook', () => {
  for (const fileName of kDemo) {
    test(`registers the demo ${fileName} with the metadata korvel-local extracted`, async () => {
      const expected = reference.find((b) => b.fileName === fileName);
      const book = await aliceLibrary.call('createBook', {
        input: { fileName, location: { bucket: 'korvel-library', key: expected.bookFile.key, region: 'eu-west-2' } },
      });
      // createBook answers without a bookmark; korvel-local's demo items have none either.
      assert.deepEqual(book, expected);
      const cover = await download(alice, book.coverFile.key);
      assert.equal(cover.type, 'image/png');
      assert.ok(cover.bytes.subarray(0, 8).equals(Buffer.from('\x89PNG\r\n\x1a\n', 'latin1')));
    });
  }

  test('keeps the storage figure korvel-local keeps: book files and transcripts', async () => {
    const users = await local.graphql(alice, kListBooks);
    assert.equal(users.data.listBooks.items.length, 3);
    const getUser = await fetch(local.deployment.cognitoIdpUrl, {
      method: 'POST',
      headers: { 'content-type': 'application/x-amz-json-1.1', 'x-amz-target': 'AWSCognitoIdentityProviderService.GetUser' },
      body: JSON.stringify({ AccessToken: alice.accessToken }),
    }).then((r) => r.json());
    const localFigure = getUser.UserAttributes.find((a) => a.Name === 'custom:storage_used_bytes').Value;
    assert.deepEqual(storageFigure(alice), [{ Name: 'custom:storage_used_bytes', Value: localFigure }]);
    assert.ok(Number(localFigure) > 0);
    assert.ok(front.attributeUpdates.every((u) => u.UserPoolId === local.deployment.userPoolId));
  });

  test('lists the registered items as korvel-local lists them', async () => {
    const { items, nextToken } = await aliceLibrary.call('listBooks');
    assert.equal(nextToken, null);
    const byName = (a, b) => a.fileName.localeCompare(b.fileName);
    assert.deepEqual([...items].sort(byName), [...reference].sort(byName));
  });

  test('registers an M4B as korvel-local registers the same upload', async () => {
    const cover = (await download(alice, reference.find((b) => b.fileName === kDemo[0]).coverFile.key)).bytes;
    const key = await upload(alice, 'Spoken_Guide.m4b', m4b({ title: 'A Spoken Guide', artist: 'Ann Reader', album: 'Korvel Audio', cover }), 'audio/mp4');
    const fileName = 'Spoken Guide.m4b';
    const location = { bucket: 'korvel-library', key, region: 'eu-west-2' };
    // korvel-local answers the app's documents only: this is the app's CreateBook.
    const registered = await local.graphql(alice, `mutation CreateBook($input: CreateBookInput!) { createBook(input: $input) {
      author bookFile { key } bookmark { type position createdAt } coverFile { key } type fileName title publisher } }`,
    { input: { fileName, location } });
    assert.equal(registered.errors, undefined, JSON.stringify(registered.errors));
    const book = await aliceLibrary.call('createBook', { input: { fileName, location } });
    const { transcriptFile, ...asked } = book;
    assert.equal(transcriptFile, null);
    assert.deepEqual(asked, registered.data.createBook);
    assert.deepEqual([book.type, book.title, book.author, book.publisher], ['MP4', 'A Spoken Guide', 'Ann Reader', 'Korvel Audio']);
    assert.ok((await download(alice, book.coverFile.key)).bytes.equals(cover), 'the embedded cover is stored as it is');
    await aliceLibrary.call('deleteBook', { fileName });
    assert.deepEqual(front.deletions.at(-1), [key, book.coverFile.key]);
  });

  const refusals = [
    ['another bucket', (key) => ({ bucket: 'someone-else', key, region: 'eu-west-2' }), 'BadRequest', /Unknown bucket someone-else/],
    ['another region', (key) => ({ bucket: 'korvel-library', key, region: 'us-east-1' }), 'BadRequest', /is in eu-west-2, not in us-east-1/],
    ['a key outside the prefix', () => ({ bucket: 'korvel-library', key: 'v1/someone/Book.epub', region: 'eu-west-2' }), 'Unauthorized', /your objects are under/],
    ['the bare prefix', () => ({ bucket: 'korvel-library', key: 'v1/<sub>/', region: 'eu-west-2' }), 'Unauthorized', /your objects are under/],
    ['an unsupported type', () => ({ bucket: 'korvel-library', key: 'v1/<sub>/notes.txt', region: 'eu-west-2' }), 'UnsupportedFileType', /not an EPUB, PDF, MP3, M4A or M4B/],
    ['a missing object', () => ({ bucket: 'korvel-library', key: 'v1/<sub>/Missing.epub', region: 'eu-west-2' }), 'NotFound', /There is no object/],
  ];
  for (const [name, location, type, message] of refusals) {
    test(`refuses ${name}`, async () => {
      const key = reference[0].bookFile.key;
      const given = location(key);
      given.key = given.key.replace('<sub>', alice.sub);
      await rejectsWith(aliceLibrary.call('createBook', { input: { fileName: 'Refused.epub', location: given } }), type, message);
      assert.ok(!(await aliceLibrary.call('listBooks')).items.some((b) => b.fileName === 'Refused.epub'));
    });
  }

  const damaged = [
    ['Broken.epub', 'application/epub+zip', /not an EPUB: it is not a zip archive/],
    ['Broken.pdf', 'application/pdf', /not a readable PDF/],
    ['Broken.mp3', 'audio/mpeg', /not a readable MP3/],
  ];
  for (const [name, contentType, message] of damaged) {
    test(`refuses a damaged ${name.split('.')[1].toUpperCase()} as InvalidFile and registers nothing`, async () => {
      const key = await upload(alice, name, Buffer.from('this is not what the name says\n'.repeat(40)), contentType);
      await rejectsWith(aliceLibrary.call('createBook', { input: { fileName: name, location: { bucket: 'korvel-library', key, region: 'eu-west-2' } } }),
        'InvalidFile', message);
      assert.ok(!(await aliceLibrary.call('listBooks')).items.some((b) => b.fileName === name));
    });
  }
});

describe('bookmarks and highlights', () => {
  test('the latest bookmark comes first, items without one last', async () => {
    const [epub, pdf, mp3] = kDemo;
    const first = await aliceLibrary.call('createBookmark', { input: { fileName: pdf, position: '3', type: 'PAGE_NUMBER' } });
    const second = await aliceLibrary.call('createBookmark', { input: { fileName: mp3, position: '61250', type: 'DURATION_MILLIS' } });
    assert.deepEqual(second.bookmark.type, 'DURATION_MILLIS');
    assert.ok(second.bookmark.createdAt > first.bookmark.createdAt, 'later bookmarks are later, even within one millisecond');
    assert.match(second.bookmark.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const { items } = await aliceLibrary.call('listBooks');
    assert.deepEqual(items.map((b) => b.fileName), [mp3, pdf, epub]);
    assert.deepEqual(items[0].bookmark, second.bookmark);
    assert.equal((await aliceLibrary.call('listBooks', { limit: 1 })).items.length, 1);
  });

  test('highlights are listed newest first, within the limit, and deleted once', async () => {
    const made = [];
    for (const text of ['first words', 'second words', 'third words']) {
      made.push(await aliceLibrary.call('createHighlight', { input: {
        fileName: kDemo[0], author: 'The Korvel Team', title: 'Welcome to Korvel', position: `epubcfi(/6/4!/4/2/1:${made.length})`, type: 'CFI', text,
      } }));
    }
    assert.ok(made.every((h) => /^[0-9a-f-]{36}$/.test(h.highlightId)));
    const { items } = await aliceLibrary.call('listHighlights', { limit: 1000 });
    assert.deepEqual(items.map((h) => h.text), ['third words', 'second words', 'first words']);
    assert.deepEqual((await aliceLibrary.call('listHighlights', { limit: 2 })).items.map((h) => h.text), ['third words', 'second words']);
    await rejectsWith(aliceLibrary.call('listHighlights', { limit: 0 }), 'BadRequest', /limit must be at least 1/);
    assert.deepEqual(await aliceLibrary.call('deleteHighlight', { input: { highlightId: made[1].highlightId } }), { highlightId: made[1].highlightId });
    await rejectsWith(aliceLibrary.call('deleteHighlight', { input: { highlightId: made[1].highlightId } }), 'NotFound');
    assert.deepEqual((await aliceLibrary.call('listHighlights')).items.map((h) => h.text), ['third words', 'first words']);
  });

  test('a create sent again with its client id stores nothing new', async () => {
    const input = {
      fileName: kDemo[0], author: 'The Korvel Team', title: 'Welcome to Korvel', position: 'epubcfi(/6/4!/4/2/1:9)', type: 'CFI',
      text: 'once', clientId: '0b7e29a4-5d1c-4d0f-9a57-3c1f0d6c2e11',
    };
    const first = await aliceLibrary.call('createHighlight', { input });
    const again = await aliceLibrary.call('createHighlight', { input });
    assert.equal(first.highlightId, input.clientId);
    assert.deepEqual(again, first);
    const { items } = await aliceLibrary.call('listHighlights', { limit: 1000 });
    assert.equal(items.filter((h) => h.highlightId === input.clientId).length, 1);
    await rejectsWith(aliceLibrary.call('createHighlight', { input: { ...input, clientId: 'mine' } }), 'BadRequest', /clientId/);
    await aliceLibrary.call('deleteHighlight', { input: { highlightId: input.clientId } });
  });

  test('a highlight or bookmark of an item not in the library is refused', async () => {
    await rejectsWith(aliceLibrary.call('createHighlight', { input: {
      fileName: 'Nowhere.epub', author: 'a', title: 't', position: 'p', type: 'CFI', text: 'x' } }), 'NotFound', /no item Nowhere.epub/);
    await rejectsWith(aliceLibrary.call('createBookmark', { input: { fileName: 'Nowhere.epub', position: '1', type: 'CFI' } }), 'NotFound');
  });
});

describe("another user's library", () => {
  test('is never visible and never changed', async () => {
    const before = { books: await aliceLibrary.call('listBooks'), highlights: await aliceLibrary.call('listHighlights') };
    const [target] = before.highlights.items;
    assert.deepEqual((await bobLibrary.call('listBooks')).items, []);
    assert.deepEqual((await bobLibrary.call('listHighlights')).items, []);
    await rejectsWith(bobLibrary.call('deleteBook', { fileName: kDemo[0] }), 'NotFound');
    await rejectsWith(bobLibrary.call('deleteHighlight', { input: { highlightId: target.highlightId } }), 'NotFound');
    await rejectsWith(bobLibrary.call('createBookmark', { input: { fileName: kDemo[1], position: '9', type: 'PAGE_NUMBER' } }), 'NotFound');
    await rejectsWith(bobLibrary.call('createHighlight', { input: {
      fileName: kDemo[0], author: 'a', title: 't', position: 'p', type: 'CFI', text: 'x' } }), 'NotFound');
    await rejectsWith(bobLibrary.call('createBook', { input: { fileName: kDemo[0],
      location: { bucket: 'korvel-library', key: reference[0].bookFile.key, region: 'eu-west-2' } } }), 'Unauthorized');
    assert.deepEqual(await aliceLibrary.call('listBooks'), before.books);
    assert.deepEqual(await aliceLibrary.call('listHighlights'), before.highlights);
  });
});

describe('deleteBook', () => {
  test('removes the rows, the highlights, the objects and the bytes from the storage figure', async () => {
    const mp3 = reference.find((b) => b.fileName === kDemo[2]);
    const before = Number(storageFigure(alice)[0].Value);
    await aliceLibrary.call('createHighlight', { input: {
      fileName: mp3.fileName, author: mp3.author, title: mp3.title, position: '1000-2000', type: 'DURATION_MILLIS', text: 'spoken words' } });
    const deletionsBefore = front.deletions.length;

    const removed = await aliceLibrary.call('deleteBook', { fileName: mp3.fileName });
    assert.equal(removed.fileName, mp3.fileName);
    assert.ok(!(await aliceLibrary.call('listBooks')).items.some((b) => b.fileName === mp3.fileName));
    assert.ok(!(await aliceLibrary.call('listHighlights')).items.some((h) => h.fileName === mp3.fileName));
    assert.deepEqual(front.deletions.slice(deletionsBefore), [[mp3.bookFile.key, mp3.coverFile.key, mp3.transcriptFile.key]]);
    const sizes = await Promise.all([mp3.bookFile.key, mp3.transcriptFile.key].map(async (k) => (await download(alice, k)).bytes.length));
    assert.equal(Number(storageFigure(alice)[0].Value), before - sizes[0] - sizes[1]);
    const s3 = new S3Client({ region: 'eu-west-2', endpoint: front.url, forcePathStyle: true, credentials: alice.credentials });
    clients.push(s3);
    await rejectsWith(s3.send(new GetObjectCommand({ Bucket: 'korvel-library', Key: mp3.bookFile.key })), 'NoSuchKey');
    await rejectsWith(aliceLibrary.call('deleteBook', { fileName: mp3.fileName }), 'NotFound');
  });

  test('registering the same file name again replaces the item, keeps its bookmark and drops the objects it no longer uses', async () => {
    const pdf = reference.find((b) => b.fileName === kDemo[1]);
    const bookmarked = (await aliceLibrary.call('listBooks')).items.find((b) => b.fileName === pdf.fileName).bookmark;
    const epubBytes = (await download(alice, reference.find((b) => b.fileName === kDemo[0]).bookFile.key)).bytes;
    const key = await upload(alice, 'Korvel_at_a_Glance_v2.epub', epubBytes, 'application/epub+zip');
    const deletionsBefore = front.deletions.length;
    const replaced = await aliceLibrary.call('createBook', { input: { fileName: pdf.fileName, location: { bucket: 'korvel-library', key, region: 'eu-west-2' } } });
    assert.equal(replaced.type, 'EPUB');
    assert.equal(replaced.title, 'Welcome to Korvel');
    assert.deepEqual(replaced.bookmark, bookmarked);
    assert.deepEqual(front.deletions.slice(deletionsBefore), [[pdf.bookFile.key, pdf.coverFile.key]]);
  });
});

describe('the Lambda entry point', () => {
  test('answers an AppSync event for the caller of its identity, and refuses one without', async () => {
    const saved = { ...process.env };
    Object.assign(process.env, environment(), {
      AWS_REGION: 'eu-west-2', AWS_ENDPOINT_URL_DYNAMODB: dynamo.endpoint, AWS_ENDPOINT_URL_S3: front.url,
      AWS_ENDPOINT_URL_COGNITO_IDENTITY_PROVIDER: front.url, AWS_ACCESS_KEY_ID: bob.credentials.accessKeyId,
      AWS_SECRET_ACCESS_KEY: bob.credentials.secretAccessKey, AWS_SESSION_TOKEN: bob.credentials.sessionToken,
    });
    try {
      const event = (fieldName, identity, args = {}) => ({ arguments: args, identity, source: null, info: { fieldName, parentTypeName: 'Query' } });
      const books = await bundle.handler(event('listBooks', { sub: alice.sub, username: alice.username }));
      assert.deepEqual(books.items.map((b) => b.fileName).sort(), [kDemo[0], kDemo[1]].sort());
      await rejectsWith(bundle.handler(event('listBooks', undefined)), 'Unauthorized');
      await rejectsWith(bundle.handler(event('dropTables', { sub: alice.sub })), 'BadRequest', /Unknown field/);
    } finally {
      process.env = saved;
    }
  });
});
