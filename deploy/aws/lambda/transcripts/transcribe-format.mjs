// Amazon Transcribe's output JSON turned into Korvel's transcript file: UTF-8 text, one word a
// line, "start,end,word" with start and end in seconds as plain decimals and the word exactly
// as it is shown. Words are shown one after another with nothing inserted, so every word after
// the first carries the space before it, and punctuation is part of the word it follows.
//
// Transcribe's "results.items" are in spoken order: "pronunciation" items have start_time and
// end_time (seconds, as text) and their text in alternatives[0].content; "punctuation" items
// have no times. Speaker labels, alternatives past the first and the other members of
// "results" do not change the transcript.

export class TranscriptFormatError extends Error {
  constructor(message) {
    super(message);
    this.name = 'TranscriptFormatError';
  }
}

const kSeconds = /^\d+(?:\.\d+)?$/;

function seconds(item, member, index) {
  const value = item[member];
  const text = typeof value === 'number' ? String(value) : value;
  if (typeof text !== 'string' || !kSeconds.test(text)) {
    throw new TranscriptFormatError(`item ${index} has no ${member} in seconds: ${JSON.stringify(value)}`);
  }
  return Number(text);
}

// Seconds rounded to the millisecond, in the shortest plain decimal form ("12.34", "0", "1.5").
export const secondsText = (value) => String(Math.round(value * 1000) / 1000);

function contentOf(item, index) {
  const content = item.alternatives?.[0]?.content;
  if (typeof content !== 'string') throw new TranscriptFormatError(`item ${index} has no alternatives[0].content`);
  // A line is one word: line breaks inside a word would start another.
  const text = content.replace(/[\r\n]+/g, ' ').trim();
  if (!text) throw new TranscriptFormatError(`item ${index} has an empty content`);
  return text;
}

// { text, words } of Transcribe's output (a string or Buffer of its JSON). Throws
// TranscriptFormatError when it is not that JSON or not a finished transcription; an output
// without words gives { text: '', words: 0 }.
export function transcriptFromTranscribe(output) {
  let document;
  try {
    document = JSON.parse(Buffer.isBuffer(output) ? output.toString('utf8') : output);
  } catch (error) {
    throw new TranscriptFormatError(`the output is not JSON: ${error.message}`);
  }
  if (document === null || typeof document !== 'object' || Array.isArray(document)) {
    throw new TranscriptFormatError('the output is not a JSON object');
  }
  if (document.status !== undefined && document.status !== 'COMPLETED') {
    throw new TranscriptFormatError(`the transcription is ${JSON.stringify(document.status)}, not COMPLETED`);
  }
  const items = document.results?.items;
  if (!Array.isArray(items)) throw new TranscriptFormatError('the output has no results.items list');

  const words = []; // [start, end, text]
  let leading = ''; // punctuation before the first word, put in front of it
  items.forEach((item, index) => {
    if (item === null || typeof item !== 'object') throw new TranscriptFormatError(`item ${index} is not an object`);
    if (item.type === 'punctuation') {
      const mark = contentOf(item, index);
      if (words.length) words.at(-1)[2] += mark;
      else leading += mark;
      return;
    }
    if (item.type !== 'pronunciation') throw new TranscriptFormatError(`item ${index} has the unknown type ${JSON.stringify(item.type)}`);
    const start = seconds(item, 'start_time', index);
    const end = seconds(item, 'end_time', index);
    if (end < start) throw new TranscriptFormatError(`item ${index} ends (${end}) before it starts (${start})`);
    words.push([start, end, `${words.length ? ' ' : ''}${leading}${contentOf(item, index)}`]);
    leading = '';
  });
  return {
    text: words.map(([start, end, text]) => `${secondsText(start)},${secondsText(end)},${text}`).join('\n'),
    words: words.length,
  };
}
