// Amazon Transcribe's output JSON (fixtures written from its documented format) turned into
// the transcript file the app reads word by word.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { secondsText, TranscriptFormatError, transcriptFromTranscribe } from '../lambda/transcripts/transcribe-format.mjs';

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/transcribe');
const fixture = (name) => fs.readFileSync(path.join(fixtures, name));

// The words of a transcript file as the app reads them: start and end are the first two
// fields, the word everything after the second comma.
const wordsOf = (text) => text.split(/\r\n|\r|\n/).map((line) => {
  const [start, end, ...rest] = line.split(',');
  assert.ok(Number.isFinite(Number(start)) && Number.isFinite(Number(end)), line);
  assert.match(start, /^\d+(\.\d+)?$/);
  assert.match(end, /^\d+(\.\d+)?$/);
  return { start: Number(start), end: Number(end), word: rest.join(',') };
});

const output = (items, extra = {}) => JSON.stringify({ jobName: 'korvel-x', status: 'COMPLETED', results: { transcripts: [{ transcript: '' }], items }, ...extra });
const word = (content, start, end) => ({ type: 'pronunciation', start_time: start, end_time: end, alternatives: [{ confidence: '0.9', content }] });
const mark = (content) => ({ type: 'punctuation', alternatives: [{ confidence: '0.0', content }] });

describe('a finished transcription', () => {
  test('two speakers with punctuation: words with their spaces, punctuation on the word before', () => {
    const { text, words } = transcriptFromTranscribe(fixture('two-speakers.json'));
    assert.equal(text, fixture('two-speakers.transcript').toString('utf8'));
    assert.equal(words, 11);
    const parsed = wordsOf(text);
    const spoken = JSON.parse(fixture('two-speakers.json')).results.transcripts[0].transcript;
    assert.equal(parsed.map((w) => w.word).join(''), spoken, 'the words shown one after another are what Transcribe heard');
    assert.deepEqual(parsed.slice(0, 3).map((w) => [w.start, w.end]), [[0.04, 0.51], [0.51, 0.62], [0.62, 1.3]]);
    for (let i = 1; i < parsed.length; i += 1) assert.ok(parsed[i].start >= parsed[i - 1].start, 'lines in playback order');
  });

  test('no speech gives an empty transcript', () => {
    assert.deepEqual(transcriptFromTranscribe(fixture('no-speech.json')), { text: '', words: 0 });
  });

  const shapes = [
    // [name, items, expected text]
    ['punctuation before the first word goes in front of it', [mark('¿'), word('Qué', '0.5', '0.9'), mark('?')], '0.5,0.9,¿Qué?'],
    ['a comma inside a word stays in the word', [word('one', '0', '0.2'), word('1,000', '0.2', '0.8')], '0,0.2,one\n0.2,0.8, 1,000'],
    ['a line break inside a word becomes a space', [word('new\nline', '1', '2')], '1,2,new line'],
    ['times are rounded to the millisecond in plain decimals', [word('a', '0.0004', '1.0005'), word('b', '12.340', '100')], '0,1.001,a\n12.34,100, b'],
  ];
  for (const [name, items, expected] of shapes) {
    test(name, () => assert.equal(transcriptFromTranscribe(output(items)).text, expected));
  }

  test('seconds never come out in exponent form', () => {
    for (const value of [0.001, 1e-7, 0.1 + 0.2, 86399.999]) assert.match(secondsText(value), /^\d+(\.\d{1,3})?$/);
  });
});

describe('an output that is not a finished transcription', () => {
  const refusals = [
    // [name, output text, message]
    ['a file cut off in the middle', fixture('truncated.json'), /not JSON/],
    ['a JSON list', '[]', /not a JSON object/],
    ['a job still in progress', output([], { status: 'IN_PROGRESS' }), /"IN_PROGRESS", not COMPLETED/],
    ['no results.items', JSON.stringify({ status: 'COMPLETED', results: { transcripts: [] } }), /no results.items/],
    ['a word without its start', output([{ type: 'pronunciation', end_time: '1.0', alternatives: [{ content: 'x' }] }]), /item 0 has no start_time/],
    ['a time that is not seconds', output([word('x', '1.0', 'soon')]), /item 0 has no end_time in seconds/],
    ['a negative time', output([word('x', '-1.0', '1.0')]), /item 0 has no start_time/],
    ['a word that ends before it starts', output([word('x', '2.0', '1.0')]), /ends \(1\) before it starts \(2\)/],
    ['a word without alternatives', output([{ type: 'pronunciation', start_time: '0', end_time: '1', alternatives: [] }]), /item 0 has no alternatives/],
    ['an empty word', output([word('  ', '0', '1')]), /item 0 has an empty content/],
    ['an item of an unknown type', output([word('a', '0', '1'), { type: 'speaker-change' }]), /item 1 has the unknown type "speaker-change"/],
  ];
  for (const [name, text, message] of refusals) {
    test(`${name} is refused`, () => {
      assert.throws(() => transcriptFromTranscribe(text), (e) => e instanceof TranscriptFormatError && message.test(e.message));
    });
  }
});
