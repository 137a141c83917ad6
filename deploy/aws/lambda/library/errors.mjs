// An error the library API answers with its type (AppSync's errorType) and message.
export class LibraryError extends Error {
  constructor(type, message) {
    super(message);
    this.name = type;
  }
}

// Where a user's objects live in the library bucket.
export const ownerPrefix = (owner) => `v1/${owner}/`;
