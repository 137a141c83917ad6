// Transcripts made by Amazon Transcribe. An audiobook uploaded under "v1/<owner>/" (MP3, M4A,
// M4B) starts a transcription job; when an EPUB of the same base name is there (uploaded in the
// same batch, before or after the audio), the names in its text become a custom vocabulary for
// the job, and an EPUB that arrives after the audio's job started starts it again with one.
// When the job has finished its output is turned into the transcript file, written in one
// PutObject beside the audio (its key with ".transcript" appended, as CreateBook looks for it),
// marked in its user metadata as made by recognition, and set on the library item of the audio.
//
// A transcript that was not made by recognition (one aligned from the text, or the user's own)
// is never replaced. Every outcome, failures with their reason, is kept in the audio's row of
// TranscriptionJobs (store.mjs); an event that still fails after its retries goes to the stack's
// failed-events queue.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { transcriptKeyOf } from '../library/keys.mjs';
import { kMaxFileBytes } from '../library/limits.mjs';
import { createdObject, existingObject } from '../uploads/s3-event.mjs';
import { readEpubText } from './epub-text.mjs';
import { State } from './store.mjs';
import { TranscriptFormatError, transcriptFromTranscribe } from './transcribe-format.mjs';
import { vocabularyPhrases } from './vocabulary.mjs';

// x-amz-meta-korvel-transcript-source: who made the transcript ("recognition" here; "alignment"
// for one aligned to the audio from the text).
export const kSourceMetadata = 'korvel-transcript-source';
export const kRecognition = 'recognition';
// x-amz-meta-korvel-audio-etag: the entity tag of the audio object it was made from.
export const kAudioMetadata = 'korvel-audio-etag';
export const kTranscriptType = 'text/plain; charset=utf-8';
export const kJobPrefix = 'korvel-';
// Transcribe's output read at most: about 300 bytes a word, so some 200,000 words.
export const kMaxOutputBytes = 64_000_000;

const kAudio = /\.(mp3|m4a|m4b)$/i;
const kEpub = /\.epub$/i;
const unquoted = (etag) => String(etag ?? '').replace(/"/g, '');

// { owner, base, kind } of a key right under a user's prefix ("v1/<owner>/<name>.<ext>"), or null.
export function libraryObject(key) {
  const match = /^v1\/([^/]+)\/([^/]+)\.([^./]+)$/.exec(key);
  if (!match) return null;
  const [, owner, base, extension] = match;
  const kind = kAudio.test(key) ? 'audio' : kEpub.test(key) ? 'epub' : null;
  return kind ? { owner, base, kind, extension: extension.toLowerCase() } : null;
}

// deps: objects (s3Objects of the library bucket, with read and list), transcribe
// (aws-adapters.mjs transcribeJobs), jobs (TranscriptionJobs), items (LibraryItems), bucket
// (its name), outputPrefix, languageCode, vocabularyWait { intervalMs, timeoutMs }; for tests
// also newJobName, now and sleep.
export function createTranscriptions(deps) {
  const now = deps.now ?? Date.now;
  const sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  const newJobName = deps.newJobName ?? (() => `${kJobPrefix}${crypto.randomUUID()}`);
  const outputKeyOf = (jobName) => `${deps.outputPrefix}${jobName}.json`;

  async function quietly(what, action) {
    try {
      await action();
    } catch (error) {
      console.error(`${what}: ${error.name}: ${error.message}`);
    }
  }

  async function siblings(owner, base, kind) {
    const found = await deps.objects.list(`v1/${owner}/${base}.`);
    return found.filter((o) => libraryObject(o.key)?.kind === kind && libraryObject(o.key).base === base && o.size <= kMaxFileBytes);
  }

  async function phrasesOf(epub) {
    const scratch = path.join(os.tmpdir(), `korvel-${crypto.randomUUID()}.epub`);
    try {
      await deps.objects.download(epub.key, scratch, epub);
      return vocabularyPhrases(await readEpubText(scratch));
    } finally {
      await fs.promises.rm(scratch, { force: true });
    }
  }

  // READY, FAILED (with its reason) or, after vocabularyWait.timeoutMs, PENDING.
  async function vocabularyOutcome(name) {
    const deadline = now() + deps.vocabularyWait.timeoutMs;
    for (;;) {
      const answer = await deps.transcribe.vocabularyState(name);
      if (answer.state === 'READY' || answer.state === 'FAILED') return answer;
      if (now() >= deadline) return { state: 'PENDING', failureReason: `not ready within ${Math.round(deps.vocabularyWait.timeoutMs / 1000)} s` };
      await sleep(deps.vocabularyWait.intervalMs);
    }
  }

  // Starts a job for the audio ({ key, size, etag }), with the vocabulary of the EPUB when given.
  async function begin(audio, epub) {
    const { owner } = libraryObject(audio.key);
    const jobName = newJobName();
    const row = { audioKey: audio.key, owner, jobName, audioEtag: unquoted(audio.etag), state: State.transcribing };
    let vocabularyName;
    if (epub) {
      Object.assign(row, { vocabularySource: epub.key, vocabularyEtag: unquoted(epub.etag) });
      let phrases = [];
      try {
        phrases = await phrasesOf(epub);
      } catch (error) {
        row.vocabularyFailure = `the text of ${epub.key} cannot be read: ${error.message}`;
      }
      if (phrases.length) {
        await deps.jobs.put({ ...row, state: State.vocabulary, vocabularyName: jobName }, now());
        let outcome;
        try {
          await deps.transcribe.createVocabulary(jobName, deps.languageCode, phrases);
          outcome = await vocabularyOutcome(jobName);
        } catch (error) {
          outcome = { state: 'FAILED', failureReason: `${error.name}: ${error.message}` };
        }
        if (outcome.state === 'READY') {
          vocabularyName = jobName;
        } else {
          row.vocabularyFailure = `the vocabulary is ${outcome.state}: ${outcome.failureReason}`;
          await quietly(`cannot delete the vocabulary ${jobName}`, () => deps.transcribe.deleteVocabulary(jobName));
        }
        // A later upload may have taken the audio over while the vocabulary was made.
        if ((await deps.jobs.get(audio.key))?.jobName !== jobName) {
          if (vocabularyName) await quietly(`cannot delete the vocabulary ${jobName}`, () => deps.transcribe.deleteVocabulary(jobName));
          return { superseded: jobName };
        }
      } else if (!row.vocabularyFailure) {
        row.vocabularyFailure = `${epub.key} has no names for a vocabulary`;
      }
    }
    if (vocabularyName) row.vocabularyName = vocabularyName;
    await deps.jobs.put(row, now());
    try {
      await deps.transcribe.startJob({
        jobName,
        mediaUri: `s3://${deps.bucket}/${audio.key}`,
        mediaFormat: libraryObject(audio.key).extension === 'mp3' ? 'mp3' : 'm4a',
        languageCode: deps.languageCode,
        outputBucket: deps.bucket,
        outputKey: outputKeyOf(jobName),
        vocabularyName,
      });
    } catch (error) {
      if (vocabularyName) await quietly(`cannot delete the vocabulary ${jobName}`, () => deps.transcribe.deleteVocabulary(jobName));
      if (deps.transcribe.isRetryable(error)) throw error; // the event is tried again
      const failure = `the job cannot be started: ${error.name}: ${error.message}`;
      await deps.jobs.update(audio.key, jobName, { state: State.failed, failure }, { now: now() });
      console.error(`${audio.key}: ${failure}`);
      return { failed: jobName, failure };
    }
    return { started: jobName, vocabularyName: vocabularyName ?? null };
  }

  // Whether the audio needs a (new) job, given the EPUB whose text could make its vocabulary.
  async function consider(audio, epub, { fromEpub }) {
    const transcriptKey = transcriptKeyOf(audio.key);
    const transcript = await deps.objects.head(transcriptKey);
    const machineMade = transcript?.metadata?.[kSourceMetadata] === kRecognition;
    const row = await deps.jobs.get(audio.key);
    if (transcript && !machineMade) {
      if (row?.state !== State.hasTranscript) {
        await deps.jobs.put({ audioKey: audio.key, owner: libraryObject(audio.key).owner, jobName: '-', state: State.hasTranscript }, now());
      }
      return { kept: transcriptKey };
    }
    const etag = unquoted(audio.etag);
    const sameAudio = row?.audioEtag === etag && row.state !== State.failed && row.state !== State.hasTranscript;
    if (fromEpub) {
      // The same text made (or tried to make) this audio's vocabulary already.
      if (sameAudio && row.vocabularySource === epub.key && row.vocabularyEtag === unquoted(epub.etag)) return { unchanged: audio.key };
    } else if (sameAudio || (machineMade && transcript.metadata[kAudioMetadata] === etag)) {
      return { unchanged: audio.key }; // the same audio again (a repeated event)
    }
    if (machineMade && transcript.metadata[kAudioMetadata] !== etag) {
      // Made from the audio this key held before: wrong for the new one.
      await deps.objects.remove([transcriptKey]);
    }
    return begin(audio, epub);
  }

  // An object created in the library bucket (EventBridge "Object Created" from S3).
  async function onObjectCreated(event) {
    const created = createdObject(event);
    if (created.bucket !== deps.bucket) return { ignored: 'another bucket' };
    const current = await existingObject(deps.objects, created.keys.filter((k) => libraryObject(k)));
    if (!current) return { ignored: 'no such object' };
    if (current.size > kMaxFileBytes) return { ignored: 'over the file limit' };
    if (created.etag && unquoted(created.etag) !== unquoted(current.etag)) return { ignored: 'replaced since' };
    const { owner, base, kind } = libraryObject(current.key);
    if (kind === 'audio') {
      const [epub] = await siblings(owner, base, 'epub');
      return consider(current, epub, { fromEpub: false });
    }
    const results = [];
    for (const audio of await siblings(owner, base, 'audio')) {
      if (await deps.objects.head(audio.key)) results.push(await consider(audio, current, { fromEpub: true }));
    }
    return { audio: results };
  }

  // Removes what a job leaves behind: its output and its vocabulary.
  async function cleanUp(jobName, vocabularyName) {
    await quietly(`cannot remove ${outputKeyOf(jobName)}`, () => deps.objects.remove([outputKeyOf(jobName)]));
    if (vocabularyName) await quietly(`cannot delete the vocabulary ${vocabularyName}`, () => deps.transcribe.deleteVocabulary(vocabularyName));
  }

  // The transcript of a finished job, written and set on the item; the row's new fields.
  async function transcriptOf(row) {
    const outputKey = outputKeyOf(row.jobName);
    const output = await deps.objects.head(outputKey);
    if (!output) return { state: State.failed, failure: `Transcribe's output ${outputKey} is missing` };
    if (output.size > kMaxOutputBytes) return { state: State.failed, failure: `Transcribe's output is ${output.size} bytes, over ${kMaxOutputBytes}` };
    let converted;
    try {
      converted = transcriptFromTranscribe(await deps.objects.read(outputKey, kMaxOutputBytes));
    } catch (error) {
      if (error instanceof TranscriptFormatError) return { state: State.failed, failure: `Transcribe's output cannot be read: ${error.message}` };
      throw error;
    }
    if (!converted.words) return { state: State.noSpeech };
    const audio = await deps.objects.head(row.audioKey);
    if (!audio || unquoted(audio.etag) !== row.audioEtag) return { state: State.audioChanged };
    const transcriptKey = transcriptKeyOf(row.audioKey);
    const existing = await deps.objects.head(transcriptKey);
    if (existing && existing.metadata?.[kSourceMetadata] !== kRecognition) return { state: State.hasTranscript };
    const bytes = Buffer.from(converted.text, 'utf8');
    await deps.objects.put(transcriptKey, bytes, kTranscriptType, { [kSourceMetadata]: kRecognition, [kAudioMetadata]: row.audioEtag });
    const item = await deps.items.attachTranscript(row.owner, row.audioKey, transcriptKey, bytes.length, now());
    return { state: State.done, transcriptSize: bytes.length, words: converted.words, ...(item ? { item } : {}) };
  }

  // A job's state changed (EventBridge "Transcribe Job State Change": COMPLETED or FAILED).
  async function onJobStateChange(event) {
    const jobName = event?.detail?.TranscriptionJobName;
    const status = event?.detail?.TranscriptionJobStatus;
    if (typeof jobName !== 'string' || !jobName.startsWith(kJobPrefix)) return { ignored: 'not a job of this stack' };
    const row = await deps.jobs.byJob(jobName);
    if (!row || row.state !== State.transcribing) {
      // Superseded by a later upload, or this event came before: only its leftovers go.
      await cleanUp(jobName, jobName);
      return { stale: jobName };
    }
    let fields;
    if (status === 'FAILED') {
      fields = { state: State.failed, failure: `Transcribe: ${await deps.transcribe.jobFailure(jobName)}` };
    } else if (status === 'COMPLETED') {
      fields = await transcriptOf(row);
    } else {
      return { ignored: `status ${status}` };
    }
    await deps.jobs.update(row.audioKey, jobName, fields, { from: State.transcribing, now: now() });
    if (fields.state === State.failed) console.error(`${row.audioKey}: ${fields.failure}`);
    await cleanUp(jobName, row.vocabularyName);
    return { [fields.state]: row.audioKey };
  }

  return { onObjectCreated, onJobStateChange };
}
