// What the library takes, in decimal bytes: the app checks the same figures before it uploads,
// the backend enforces them whatever a client does.
export const kMaxFileBytes = 200_000_000; // one uploaded object
export const kMaxUserBytes = 500_000_000; // a user's items: book files and transcripts

// A cover the backend extracts and stores. Covers are not counted in the user's bytes, so they
// must be bounded by themselves; 5 MB holds a 3000 x 4000 pixel JPEG, far more than the library
// grid or the detail page shows, while a larger embedded picture is a payload, not a cover.
export const kMaxCoverBytes = 5_000_000;
