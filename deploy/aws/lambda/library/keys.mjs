// Where an audiobook's transcript lives: beside the audio, its key with ".transcript" appended.
export const transcriptKeyOf = (bookKey) => `${bookKey}.transcript`;
