// The transcripts built from the environment the stack sets. clients adds to each client's
// configuration.
import { DynamoDBClient } from '@aws-sdk/client-dynamodb';
import { S3Client } from '@aws-sdk/client-s3';
import { TranscribeClient } from '@aws-sdk/client-transcribe';
import { DynamoDBDocumentClient } from '@aws-sdk/lib-dynamodb';
import { s3Objects } from '../library/aws-adapters.mjs';
import { transcribeJobs } from './aws-adapters.mjs';
import { LibraryItems, TranscriptionJobs } from './store.mjs';
import { createTranscriptions } from './transcriptions.mjs';

export function transcriptionsFromEnvironment(env = process.env, clients = {}) {
  const documents = DynamoDBDocumentClient.from(new DynamoDBClient({ ...clients.dynamodb }), {
    marshallOptions: { removeUndefinedValues: true },
  });
  return createTranscriptions({
    objects: s3Objects(new S3Client({ region: env.BUCKET_REGION, ...clients.s3 }), env.BUCKET_NAME),
    transcribe: transcribeJobs(new TranscribeClient({ ...clients.transcribe })),
    jobs: new TranscriptionJobs(documents, env.JOBS_TABLE),
    items: new LibraryItems(documents, env.ITEMS_TABLE),
    bucket: env.BUCKET_NAME,
    outputPrefix: env.OUTPUT_PREFIX,
    languageCode: env.LANGUAGE_CODE,
    vocabularyWait: { intervalMs: 15_000, timeoutMs: Number(env.VOCABULARY_WAIT_SECONDS ?? 0) * 1000 },
  });
}
