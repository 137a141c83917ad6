// The AppSync direct Lambda resolver of every field of the library API. AppSync has checked the
// caller's user pool token; identity.sub owns everything the call reads or writes.
import { CognitoIdentityProviderClient } from '@aws-sdk/client-cognito-identity-provider';
import { DynamoDBClient } from '@aws-sdk/client-dynamodb';
import { DynamoDBDocumentClient } from '@aws-sdk/lib-dynamodb';
import { S3Client } from '@aws-sdk/client-s3';
import { cognitoUsers, s3Objects } from './aws-adapters.mjs';
import { LibraryError } from './errors.mjs';
import { createLibrary } from './library.mjs';
import { LibraryStore } from './store.mjs';

// Builds the library from the environment the stack sets. clients adds to each client's
// configuration (tests give endpoints and credentials of local stand-ins).
export function libraryFromEnvironment(env = process.env, clients = {}) {
  const region = env.BUCKET_REGION;
  const documents = DynamoDBDocumentClient.from(new DynamoDBClient({ ...clients.dynamodb }), {
    marshallOptions: { removeUndefinedValues: true },
  });
  const s3 = new S3Client({ region, ...clients.s3 });
  const cognito = new CognitoIdentityProviderClient({ ...clients.cognito });
  return createLibrary({
    store: new LibraryStore(documents, { itemsTable: env.ITEMS_TABLE, highlightsTable: env.HIGHLIGHTS_TABLE }),
    objects: s3Objects(s3, env.BUCKET_NAME),
    users: cognitoUsers(cognito, env.USER_POOL_ID),
    bucket: { name: env.BUCKET_NAME, region },
  });
}

let library;

export async function handler(event) {
  library ??= libraryFromEnvironment();
  const caller = { owner: event.identity?.sub, username: event.identity?.username };
  try {
    return await library.resolve(event.info?.fieldName, caller, event.arguments);
  } catch (error) {
    if (!(error instanceof LibraryError)) console.error(`${event.info?.fieldName} failed: ${error.name}: ${error.message}`);
    throw error;
  }
}
