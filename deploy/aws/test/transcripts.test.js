// Transcripts by Amazon Transcribe, the starter and the completion together over dynalite with
// the stack's tables and the in-memory bucket; Transcribe is a fake that records what it is
// asked and answers as the test says, and its output is written from the fixtures.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { DynamoDBDocumentClient } from '@aws-sdk/lib-dynamodb';
import { s3Objects } from '../lambda/library/aws-adapters.mjs';
import { kMaxFileBytes } from '../lambda/library/limits.mjs';
import { LibraryStore } from '../lambda/library/store.mjs';
import { LibraryItems, TranscriptionJobs } from '../lambda/transcripts/store.mjs';
import { createTranscriptions } from '../lambda/transcripts/transcriptions.mjs';
import { startDynamo } from './support/dynalite.js';
import { epub } from './support/epub.js';
import { memoryBucket } from './support/memory-bucket.js';
import { synthesize } from './support/synth.js';

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/transcribe');
const fixture = (name) => fs.readFileSync(path.join(fixtures, name));
const kBucket = 'korvel-library';
// Each test has a user of its own, so rows of earlier tests never meet it.
let owner;
let users = 0;
const key = (name) => `v1/${owner}/${name}`;
const kBook = epub({ title: 'The Voyage', chapters: [
  '<p>The ship left Portsmouth at dawn. Captain Tobiah Marrow watched the quay.</p>',
  '<p>At noon Marrow spoke to Ann &amp; Tobiah. Everyone knew Portsmouth would be far behind.</p>',
] });

let synth; let dynamo; let documents; let jobs; let library;

before(async () => {
  synth = synthesize();
  dynamo = await startDynamo(synth.template);
  documents = DynamoDBDocumentClient.from(dynamo.client, { marshallOptions: { removeUndefinedValues: true } });
  jobs = new TranscriptionJobs(documents, dynamo.names.transcriptionJobs);
  library = new LibraryStore(documents, { itemsTable: dynamo.names.items, highlightsTable: dynamo.names.highlights });
});
after(async () => {
  await dynamo?.stop();
  synth?.remove();
});

// Transcribe as the functions see it. vocabulary: the states GetVocabulary answers in turn (the
// last one for ever after).
function fakeTranscribe({ vocabulary = ['PENDING', 'READY'], startError = null, createError = null } = {}) {
  const calls = { jobs: [], vocabularies: [], deleted: [], polls: 0 };
  return {
    calls,
    failures: new Map(),
    async startJob(job) {
      if (startError) throw startError;
      calls.jobs.push(job);
    },
    async jobFailure(name) { return this.failures.get(name) ?? 'no reason'; },
    async createVocabulary(name, languageCode, phrases) {
      if (createError) throw createError;
      calls.vocabularies.push({ name, languageCode, phrases });
    },
    async vocabularyState() {
      calls.polls += 1;
      const state = vocabulary[Math.min(calls.polls, vocabulary.length) - 1];
      return typeof state === 'string' ? { state } : state;
    },
    async deleteVocabulary(name) { calls.deleted.push(name); },
    isRetryable: (error) => error.name === 'ThrottlingException',
  };
}

let bucket; let transcribe; let clock;
function transcriptions(options) {
  transcribe = fakeTranscribe(options);
  let counter = 0;
  return createTranscriptions({
    objects: bucket, transcribe, jobs, items: new LibraryItems(documents, dynamo.names.items), bucket: kBucket,
    outputPrefix: 'transcribe-output/', languageCode: 'en-US', vocabularyWait: { intervalMs: 15_000, timeoutMs: 60_000 },
    newJobName: () => `korvel-job-${crypto.randomUUID().slice(0, 8)}-${counter += 1}`,
    now: () => clock, sleep: async (ms) => { clock += ms; },
  });
}
beforeEach(() => {
  bucket = memoryBucket();
  clock = 1_700_000_000_000;
  users += 1;
  owner = `user-${users}`;
});

const created = (k, { bucketName = kBucket, etag } = {}) => ({ source: 'aws.s3', 'detail-type': 'Object Created',
  detail: { bucket: { name: bucketName }, object: { key: k, size: bucket.objects.get(k)?.size ?? 1, etag: etag ?? bucket.objects.get(k)?.etag.replace(/"/g, '') } } });
const finished = (jobName, status = 'COMPLETED') => ({ source: 'aws.transcribe', 'detail-type': 'Transcribe Job State Change',
  detail: { TranscriptionJobName: jobName, TranscriptionJobStatus: status } });
// Transcribe's output of a job, as it writes it.
const output = (job, name = 'two-speakers.json') => bucket.set(job.outputKey, fixture(name), { contentType: 'application/json' });
const upload = (name, bytes = `audio of ${name}`) => bucket.set(key(name), bytes);

describe('starting a job', () => {
  for (const [name, format] of [['Talk.mp3', 'mp3'], ['Talk.M4B', 'm4a'], ['Talk.m4a', 'm4a']]) {
    test(`an upload of ${name} starts a job of its media, with no vocabulary when there is no EPUB`, async () => {
      const t = transcriptions();
      upload(name);
      const answer = await t.onObjectCreated(created(key(name)));
      assert.equal(transcribe.calls.jobs.length, 1, JSON.stringify(answer));
      const [job] = transcribe.calls.jobs;
      assert.deepEqual({ ...job, jobName: undefined }, {
        jobName: undefined, mediaUri: `s3://${kBucket}/${key(name)}`, mediaFormat: format, languageCode: 'en-US',
        outputBucket: kBucket, outputKey: `transcribe-output/${job.jobName}.json`, vocabularyName: undefined,
      });
      assert.match(job.jobName, /^korvel-/);
      const row = await jobs.get(key(name));
      assert.equal(row.state, 'TRANSCRIBING');
      assert.equal(row.jobName, job.jobName);
      assert.deepEqual(transcribe.calls.vocabularies, []);
    });
  }

  test('an EPUB of the same base name gives the job a vocabulary of the names in its text', async () => {
    const t = transcriptions();
    bucket.set(key('Voyage.epub'), kBook);
    upload('Voyage.mp3');
    await t.onObjectCreated(created(key('Voyage.mp3')));
    assert.equal(transcribe.calls.vocabularies.length, 1);
    const [{ name, languageCode, phrases }] = transcribe.calls.vocabularies;
    assert.equal(languageCode, 'en-US');
    assert.deepEqual([...phrases].sort(), ['Ann', 'Marrow', 'Portsmouth', 'Tobiah']);
    assert.equal(transcribe.calls.jobs[0].vocabularyName, name);
    assert.equal(transcribe.calls.polls, 2, 'the job starts once the vocabulary is READY');
    const row = await jobs.get(key('Voyage.mp3'));
    assert.deepEqual([row.state, row.vocabularySource, row.vocabularyName], ['TRANSCRIBING', key('Voyage.epub'), name]);
  });

  const vocabularyFailures = [
    // [name, fake options, recorded reason]
    ['fails', { vocabulary: ['PENDING', { state: 'FAILED', failureReason: 'The vocabulary has invalid characters.' }] }, /FAILED: The vocabulary has invalid characters/],
    ['is not ready in time', { vocabulary: ['PENDING'] }, /PENDING: not ready within 60 s/],
    ['cannot be made', { createError: Object.assign(new Error('too many vocabularies'), { name: 'LimitExceededException' }) }, /LimitExceededException: too many vocabularies/],
  ];
  for (const [name, options, reason] of vocabularyFailures) {
    test(`a vocabulary that ${name} is recorded and deleted, and the job starts without one`, async () => {
      const t = transcriptions(options);
      bucket.set(key('Voyage.epub'), kBook);
      upload('Voyage.mp3');
      await t.onObjectCreated(created(key('Voyage.mp3')));
      assert.equal(transcribe.calls.jobs.length, 1);
      assert.equal(transcribe.calls.jobs[0].vocabularyName, undefined);
      const row = await jobs.get(key('Voyage.mp3'));
      assert.equal(row.state, 'TRANSCRIBING');
      assert.match(row.vocabularyFailure, reason);
      if (!options.createError) assert.deepEqual(transcribe.calls.deleted, [transcribe.calls.vocabularies[0].name]);
    });
  }

  test('an EPUB uploaded after the audio starts the job again with a vocabulary; the first job then leaves nothing', async () => {
    const t = transcriptions();
    upload('Voyage.m4b');
    await t.onObjectCreated(created(key('Voyage.m4b')));
    bucket.set(key('Voyage.epub'), kBook);
    await t.onObjectCreated(created(key('Voyage.epub')));
    assert.equal(transcribe.calls.jobs.length, 2);
    const [first, second] = transcribe.calls.jobs;
    assert.equal(first.vocabularyName, undefined);
    assert.ok(second.vocabularyName);
    output(first);
    assert.deepEqual(await t.onJobStateChange(finished(first.jobName)), { stale: first.jobName });
    assert.equal(bucket.objects.has(`${key('Voyage.m4b')}.transcript`), false, 'the superseded job writes nothing');
    assert.equal(bucket.objects.has(first.outputKey), false, 'its output is removed');
    output(second);
    await t.onJobStateChange(finished(second.jobName));
    assert.equal(bucket.text(`${key('Voyage.m4b')}.transcript`), fixture('two-speakers.transcript').toString());
    // The same EPUB once more changes nothing.
    await t.onObjectCreated(created(key('Voyage.epub')));
    assert.equal(transcribe.calls.jobs.length, 2);
  });

  test('a transcript not made by recognition is kept, and no job is started', async () => {
    const t = transcriptions();
    upload('Talk.mp3');
    bucket.set(`${key('Talk.mp3')}.transcript`, '0,1,Hello', { metadata: { 'korvel-transcript-source': 'alignment' } });
    await t.onObjectCreated(created(key('Talk.mp3')));
    bucket.set(key('Talk.epub'), kBook);
    await t.onObjectCreated(created(key('Talk.epub')));
    assert.deepEqual(transcribe.calls.jobs, []);
    assert.equal((await jobs.get(key('Talk.mp3'))).state, 'HAS_TRANSCRIPT');
    assert.equal(bucket.text(`${key('Talk.mp3')}.transcript`), '0,1,Hello');
  });

  test('a repeated event starts nothing more; new audio at the key removes the transcript of the old and starts again', async () => {
    const t = transcriptions();
    upload('Talk.mp3', 'first recording');
    await t.onObjectCreated(created(key('Talk.mp3')));
    await t.onObjectCreated(created(key('Talk.mp3')));
    assert.equal(transcribe.calls.jobs.length, 1);
    output(transcribe.calls.jobs[0]);
    await t.onJobStateChange(finished(transcribe.calls.jobs[0].jobName));
    await t.onObjectCreated(created(key('Talk.mp3')));
    assert.equal(transcribe.calls.jobs.length, 1, 'the transcript of this very audio is there');
    upload('Talk.mp3', 'second recording');
    await t.onObjectCreated(created(key('Talk.mp3')));
    assert.equal(transcribe.calls.jobs.length, 2);
    assert.equal(bucket.objects.has(`${key('Talk.mp3')}.transcript`), false);
  });

  const ignored = [
    // [name, stored key, event]
    ['another bucket', key('Talk.mp3'), (k) => created(k, { bucketName: 'someone-else' })],
    ['a key outside the users\' prefixes', 'transcribe-output/Talk.mp3', (k) => created(k)],
    ['a key below a user\'s folder', key('covers/Talk.mp3'), (k) => created(k)],
    ['an object replaced since the event', key('Talk.mp3'), (k) => created(k, { etag: 'an-older-one' })],
    ['an object gone since the event', null, () => created(key('Gone.mp3'), { etag: 'x' })],
  ];
  for (const [name, storedKey, event] of ignored) {
    test(`ignores ${name}`, async () => {
      const t = transcriptions();
      if (storedKey) bucket.set(storedKey, 'audio');
      const answer = await t.onObjectCreated(event(storedKey));
      assert.ok('ignored' in answer, JSON.stringify(answer));
      assert.deepEqual(transcribe.calls.jobs, []);
    });
  }

  test('ignores an object over the per-file limit', async () => {
    const t = transcriptions();
    bucket.set(key('Huge.mp3'), 'x', { size: kMaxFileBytes + 1 });
    assert.deepEqual(await t.onObjectCreated(created(key('Huge.mp3'))), { ignored: 'over the file limit' });
  });

  test('a job Transcribe refuses is recorded as failed; a throttled one is tried again by the event', async () => {
    upload('Talk.mp3');
    const refused = transcriptions({ startError: Object.assign(new Error('Unsupported media'), { name: 'BadRequestException' }) });
    await refused.onObjectCreated(created(key('Talk.mp3')));
    const row = await jobs.get(key('Talk.mp3'));
    assert.equal(row.state, 'FAILED');
    assert.match(row.failure, /cannot be started: BadRequestException: Unsupported media/);
    const throttled = transcriptions({ startError: Object.assign(new Error('slow down'), { name: 'ThrottlingException' }) });
    await assert.rejects(throttled.onObjectCreated(created(key('Talk.mp3'))), { name: 'ThrottlingException' });
  });
});

describe('finishing a job', () => {
  // Starts the job of an uploaded audiobook registered as an item (or not) and gives its job.
  async function started(t, { registered = true } = {}) {
    upload('Talk.mp3');
    if (registered) {
      await library.saveBook(owner, { fileName: 'Talk.mp3', type: 'MP3', title: 'Talk', author: 'A', publisher: '',
        bookKey: key('Talk.mp3'), bookSize: 20, transcriptSize: 0 }, 1);
    }
    await t.onObjectCreated(created(key('Talk.mp3')));
    return transcribe.calls.jobs.at(-1);
  }

  test('a completed job writes the transcript beside the audio in one piece, marked as recognition, and sets it on the item', async () => {
    const t = transcriptions();
    bucket.set(key('Talk.epub'), kBook);
    const job = await started(t);
    output(job);
    await t.onJobStateChange(finished(job.jobName));
    const transcriptKey = `${key('Talk.mp3')}.transcript`;
    const written = bucket.objects.get(transcriptKey);
    assert.equal(written.bytes.toString('utf8'), fixture('two-speakers.transcript').toString('utf8'));
    assert.equal(written.contentType, 'text/plain; charset=utf-8');
    assert.deepEqual(written.metadata, { 'korvel-transcript-source': 'recognition', 'korvel-audio-etag': bucket.objects.get(key('Talk.mp3')).etag.replace(/"/g, '') });
    assert.deepEqual(bucket.calls.puts.filter((k) => k === transcriptKey), [transcriptKey], 'written once');
    const item = (await library.books(owner)).find((b) => b.fileName === 'Talk.mp3');
    assert.deepEqual([item.transcriptKey, item.transcriptSize], [transcriptKey, written.bytes.length]);
    const row = await jobs.get(key('Talk.mp3'));
    assert.deepEqual([row.state, row.words, row.item], ['DONE', 11, 'Talk.mp3']);
    assert.equal(bucket.objects.has(job.outputKey), false, "Transcribe's output is removed");
    assert.deepEqual(transcribe.calls.deleted, [job.vocabularyName], 'and the vocabulary');
  });

  test('without a registered item the transcript waits beside the audio for CreateBook', async () => {
    const t = transcriptions();
    const job = await started(t, { registered: false });
    output(job);
    await t.onJobStateChange(finished(job.jobName));
    assert.ok(bucket.objects.has(`${key('Talk.mp3')}.transcript`));
    const row = await jobs.get(key('Talk.mp3'));
    assert.deepEqual([row.state, row.item], ['DONE', undefined]);
  });

  const outcomes = [
    // [name, what happens after the start, status, state, failure]
    ['a failed job', (job) => transcribe.failures.set(job.jobName, 'The media format provided does not match.'), 'FAILED', 'FAILED', /^Transcribe: The media format provided does not match\.$/],
    ['an output cut off in the middle', (job) => output(job, 'truncated.json'), 'COMPLETED', 'FAILED', /cannot be read: the output is not JSON/],
    ['no output at all', () => {}, 'COMPLETED', 'FAILED', /output transcribe-output\/.* is missing/],
    ['no speech', (job) => output(job, 'no-speech.json'), 'COMPLETED', 'NO_SPEECH', null],
    ['audio replaced while the job ran', (job) => { output(job); bucket.set(key('Talk.mp3'), 'another recording'); }, 'COMPLETED', 'AUDIO_CHANGED', null],
    ['audio removed while the job ran', (job) => { output(job); bucket.objects.delete(key('Talk.mp3')); }, 'COMPLETED', 'AUDIO_CHANGED', null],
    ['an aligned transcript uploaded while the job ran', (job) => { output(job); bucket.set(`${key('Talk.mp3')}.transcript`, '0,1,Aligned',
      { metadata: { 'korvel-transcript-source': 'alignment' } }); }, 'COMPLETED', 'HAS_TRANSCRIPT', null],
  ];
  for (const [name, happen, status, state, failure] of outcomes) {
    test(`${name}: recorded as ${state}, no transcript written, the item untouched`, async () => {
      const t = transcriptions();
      const job = await started(t);
      happen(job);
      const before = bucket.objects.get(`${key('Talk.mp3')}.transcript`)?.bytes.toString();
      await t.onJobStateChange(finished(job.jobName, status));
      const row = await jobs.get(key('Talk.mp3'));
      assert.equal(row.state, state);
      if (failure) assert.match(row.failure, failure);
      else assert.equal(row.failure, undefined);
      assert.equal(bucket.objects.get(`${key('Talk.mp3')}.transcript`)?.bytes.toString(), before);
      assert.ok(!bucket.calls.puts.includes(`${key('Talk.mp3')}.transcript`));
      const item = (await library.books(owner)).find((b) => b.fileName === 'Talk.mp3');
      assert.equal(item.transcriptKey, undefined);
      assert.equal(bucket.objects.has(job.outputKey), false);
    });
  }

  test("a job that is not this stack's is ignored", async () => {
    const t = transcriptions();
    assert.deepEqual(await t.onJobStateChange(finished('someone-elses-job')), { ignored: 'not a job of this stack' });
  });
});

describe('writing the transcript', () => {
  test('goes up in one PutObject whose MD5 S3 checks, with its user metadata', async () => {
    const sent = [];
    const objects = s3Objects({ send: async (command) => { sent.push(command.input); return {}; } }, kBucket);
    const bytes = fixture('two-speakers.transcript');
    await objects.put(`${key('Talk.mp3')}.transcript`, bytes, 'text/plain; charset=utf-8', { 'korvel-transcript-source': 'recognition' });
    assert.equal(sent.length, 1);
    assert.equal(sent[0].ContentMD5, crypto.createHash('md5').update(bytes).digest('base64'));
    assert.deepEqual(sent[0].Metadata, { 'korvel-transcript-source': 'recognition' });
    assert.ok(Buffer.from(sent[0].Body).equals(bytes));
  });
});
