// A custom vocabulary for Amazon Transcribe from a book's text: the names in it. A name is a
// word written with a capital letter where no sentence starts and never written in lower case
// ("Korvel", "Ann", not "The" or "Because"); names are what a speech recogniser gets wrong and
// what a listener notices. Most frequent first, within Transcribe's limits: a vocabulary holds at
// most 50 KB, and a shorter one disturbs the recognition of everything else less.
//
// Words are kept as Transcribe accepts them for English: letters a-z and A-Z with an inner
// apostrophe; a name with other characters (digits, accents) is left out.

export const kMaxVocabularyPhrases = 500;
export const kMaxVocabularyBytes = 50_000;

const kName = /^[A-Z][a-z]+(?:'[A-Za-z]+)?$/;
const kToken = /\p{L}[\p{L}'’]*|[.!?…]+|\n/gu;

export function vocabularyPhrases(text, { maxPhrases = kMaxVocabularyPhrases, maxBytes = kMaxVocabularyBytes } = {}) {
  const named = new Map(); // name -> times seen where no sentence starts
  const lower = new Set();
  let sentenceStart = true;
  for (const [token] of text.matchAll(kToken)) {
    if (token === '\n' || /^[.!?…]/.test(token)) {
      sentenceStart = true;
      continue;
    }
    const word = token.replace(/’/g, "'").replace(/'s$/i, '');
    if (word === word.toLowerCase()) lower.add(word);
    else if (!sentenceStart && kName.test(word) && word.length >= 3) named.set(word, (named.get(word) ?? 0) + 1);
    sentenceStart = false;
  }
  const ranked = [...named].filter(([name]) => !lower.has(name.toLowerCase()))
    .sort(([a, m], [b, n]) => n - m || (a < b ? -1 : a > b ? 1 : 0));
  const phrases = [];
  let bytes = 0;
  for (const [name] of ranked) {
    if (phrases.length >= maxPhrases || bytes + name.length + 1 > maxBytes) break;
    phrases.push(name);
    bytes += name.length + 1;
  }
  return phrases;
}
