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

// Builds the library from the environment the stack sets; endpoints and credentials may be
// overridden (tests point them at local stand-ins).
export function libraryFromEnvironment(env = process.env, overrides = {}) {
  const region = env.BUCKET_REGION;
  const documents = DynamoDBDocumentClient.from(overrides.dynamodb ?? new DynamoDBClient({}), {
    marshallOptions: { removeUndefinedValues: true },
  });
  const s3 = overrides.s3 ?? new S3Client({ region });
  const cognito = overrides.cognito ?? new CognitoIdentityProviderClient({});
  return createLibrary({
    store: new LibraryStore(documents, { itemsTable: env.ITEMS_TABLE, highlightsTable: env.HIGHLIGHTS_TABLE }),
    objects: s3Objects(s3, env.BUCKET_NAME),
    users: cognitoUsers(cognito, env.USER_POOL_ID),
    bucket: { name: env.BUCKET_NAME, region },
    ...overrides.deps,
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
