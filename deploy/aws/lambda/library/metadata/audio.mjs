// An audiobook's title (its title tag), author (artist), publisher (album) and embedded cover
// (the front cover, else the first picture), read with music-metadata.
import { parseFile } from 'music-metadata';

export async function readAudio(file, kind, fail) {
  const unreadable = kind === 'MP4' ? 'The file is not a readable MP4 audio file.' : 'The file is not a readable MP3.';
  let found;
  try {
    found = await parseFile(file, { duration: false, skipCovers: false });
  } catch {
    throw fail(unreadable);
  }
  // Any bytes pass as MPEG; a file in which no audio frame was found has no sample rate.
  if (!found.format.sampleRate && kind === 'MP3') throw fail(unreadable);
  const pictures = found.common.picture ?? [];
  const cover = pictures.find((picture) => picture.type === 'Cover (front)') ?? pictures[0];
  return {
    title: found.common.title,
    author: found.common.artist,
    publisher: found.common.album,
    cover: cover ? Buffer.from(cover.data) : null,
  };
}
