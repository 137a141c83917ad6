// Transcripts by Amazon Transcribe (lambda/transcripts/transcriptions.mjs says what they do):
// the starter, run by S3's "Object Created" events of audiobooks and EPUBs under "v1/", and the
// completion, run by Transcribe's "Transcribe Job State Change" events of this stack's jobs, with
// the table TranscriptionJobs that keeps each audio's latest job and its outcome. Each function
// may do what its part needs and no more. Events either cannot handle after their retries go to
// the stack's failed-events queue.
import { Aws, Duration, RemovalPolicy, Size } from 'aws-cdk-lib';
import * as dynamodb from 'aws-cdk-lib/aws-dynamodb';
import * as events from 'aws-cdk-lib/aws-events';
import * as targets from 'aws-cdk-lib/aws-events-targets';
import * as iam from 'aws-cdk-lib/aws-iam';
import { Construct } from 'constructs';
import { kMaxFileBytes } from '../lambda/library/limits.mjs';
import { kJobPrefix } from '../lambda/transcripts/transcriptions.mjs';
import { kJobsByName } from '../lambda/transcripts/store.mjs';
import { bundledFunction } from './functions.js';
import { kTranscribeOutputPrefix, kUsersPrefix } from './storage.js';

export const kTranscribedSuffixes = ['.mp3', '.m4a', '.m4b'];
// How long the starter waits for a custom vocabulary to be ready before it starts the job
// without one; its timeout leaves room for reading the EPUB and starting the job.
export const kVocabularyWait = Duration.minutes(10);

export class KorvelTranscripts extends Construct {
  constructor(scope, id, { bucket, bucketRegion, items, failedEvents, languageCode = 'en-US' }) {
    super(scope, id);

    this.jobs = new dynamodb.Table(this, 'Jobs', {
      partitionKey: { name: 'audioKey', type: dynamodb.AttributeType.STRING },
      billingMode: dynamodb.BillingMode.PAY_PER_REQUEST,
      encryption: dynamodb.TableEncryption.AWS_MANAGED,
      removalPolicy: RemovalPolicy.RETAIN,
    });
    this.jobs.addGlobalSecondaryIndex({
      indexName: kJobsByName,
      partitionKey: { name: 'jobName', type: dynamodb.AttributeType.STRING },
      projectionType: dynamodb.ProjectionType.ALL,
    });

    const environment = {
      BUCKET_NAME: bucket.bucketName,
      BUCKET_REGION: bucketRegion,
      JOBS_TABLE: this.jobs.tableName,
      ITEMS_TABLE: items.tableName,
      OUTPUT_PREFIX: kTranscribeOutputPrefix,
      LANGUAGE_CODE: languageCode,
      VOCABULARY_WAIT_SECONDS: String(kVocabularyWait.toSeconds()),
    };
    const common = { reservedConcurrency: 2, retryAttempts: 2, deadLetterQueue: failedEvents, environment };
    this.starter = bundledFunction(this, 'Starter', {
      ...common,
      description: 'Korvel transcripts: starts a Transcribe job for an uploaded audiobook',
      entry: 'lambda/transcripts/start.mjs',
      memorySize: 1024,
      ephemeralStorageSize: Size.mebibytes(1024), // an EPUB of up to 200 MB is read from disk
      timeout: kVocabularyWait.plus(Duration.minutes(3)),
    });
    this.completion = bundledFunction(this, 'Completion', {
      ...common,
      description: 'Korvel transcripts: writes the transcript of a finished Transcribe job',
      entry: 'lambda/transcripts/complete.mjs',
      memorySize: 1536, // Transcribe's output of up to 64 MB is read into memory
      timeout: Duration.minutes(2),
    });

    const transcribeArn = (type, name) => `arn:${Aws.PARTITION}:transcribe:${Aws.REGION}:${Aws.ACCOUNT_ID}:${type}/${name}`;
    const ourJobs = transcribeArn('transcription-job', `${kJobPrefix}*`);
    const ourVocabularies = transcribeArn('vocabulary', `${kJobPrefix}*`);
    const output = bucket.arnForObjects(`${kTranscribeOutputPrefix}*`);
    const usersObjects = bucket.arnForObjects(`${kUsersPrefix}*`);
    const transcripts = bucket.arnForObjects(`${kUsersPrefix}*.transcript`);
    const grant = (fn, sid, actions, resources) => fn.addToRolePolicy(new iam.PolicyStatement({ sid, actions, resources }));

    // The starter reads the audio and the EPUB, lists an upload's siblings, removes a machine
    // transcript of an earlier audio, and has Transcribe (which acts with the caller's rights)
    // read the audio and write its output.
    grant(this.starter, 'ReadUploads', ['s3:GetObject'], [usersObjects]);
    grant(this.starter, 'Listing', ['s3:ListBucket'], [bucket.bucketArn]);
    grant(this.starter, 'RemoveStaleTranscripts', ['s3:DeleteObject'], [transcripts]);
    grant(this.starter, 'TranscribeOutput', ['s3:PutObject'], [output]);
    grant(this.starter, 'Jobs', ['transcribe:StartTranscriptionJob'], [ourJobs, ourVocabularies]);
    grant(this.starter, 'Vocabularies', ['transcribe:CreateVocabulary', 'transcribe:GetVocabulary', 'transcribe:DeleteVocabulary'], [ourVocabularies]);
    this.jobs.grant(this.starter, 'dynamodb:GetItem', 'dynamodb:PutItem', 'dynamodb:UpdateItem');

    // The completion reads Transcribe's output and removes it, checks the audio and the
    // transcript beside it, writes the transcript, and sets it on the item.
    grant(this.completion, 'TranscribeOutput', ['s3:GetObject', 's3:DeleteObject'], [output]);
    grant(this.completion, 'CheckUploads', ['s3:GetObject'], [usersObjects]);
    grant(this.completion, 'Listing', ['s3:ListBucket'], [bucket.bucketArn]);
    grant(this.completion, 'WriteTranscripts', ['s3:PutObject'], [transcripts]);
    grant(this.completion, 'Jobs', ['transcribe:GetTranscriptionJob'], [ourJobs]);
    grant(this.completion, 'Vocabularies', ['transcribe:DeleteVocabulary'], [ourVocabularies]);
    this.jobs.grant(this.completion, 'dynamodb:Query', 'dynamodb:UpdateItem');
    this.completion.addToRolePolicy(new iam.PolicyStatement({
      sid: 'JobsByName', actions: ['dynamodb:Query'], resources: [`${this.jobs.tableArn}/index/${kJobsByName}`],
    }));
    items.grant(this.completion, 'dynamodb:Query', 'dynamodb:UpdateItem');

    const target = (fn) => new targets.LambdaFunction(fn, { deadLetterQueue: failedEvents, retryAttempts: 8, maxEventAge: Duration.hours(6) });
    this.uploads = new events.Rule(this, 'Uploads', {
      description: 'Korvel: an audiobook or an EPUB was uploaded under v1/',
      eventPattern: {
        source: ['aws.s3'],
        detailType: ['Object Created'],
        detail: {
          bucket: { name: [bucket.bucketName] },
          object: {
            key: [...kTranscribedSuffixes, '.epub'].flatMap((suffix) => events.Match.suffixEqualsIgnoreCase(suffix)),
            size: events.Match.lessThanOrEqual(kMaxFileBytes),
          },
        },
      },
      targets: [target(this.starter)],
    });
    this.finished = new events.Rule(this, 'Finished', {
      description: "Korvel: a transcription job of this stack completed or failed",
      eventPattern: {
        source: ['aws.transcribe'],
        detailType: ['Transcribe Job State Change'],
        detail: {
          TranscriptionJobName: events.Match.prefix(kJobPrefix),
          TranscriptionJobStatus: ['COMPLETED', 'FAILED'],
        },
      },
      targets: [target(this.completion)],
    });
  }
}
