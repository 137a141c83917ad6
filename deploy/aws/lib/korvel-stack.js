// Everything korvel-local stands in for, as one stack: accounts, the library bucket, the
// library API and analytics. Its outputs are what write-deployment turns into deployment.json.
import { Aws, CfnOutput, Duration, Stack } from 'aws-cdk-lib';
import * as sqs from 'aws-cdk-lib/aws-sqs';
import { KorvelAnalytics, kPinpointRegion } from './analytics.js';
import { KorvelIdentity } from './identity.js';
import { KorvelLibraryApi } from './library-api.js';
import { kOutputMembers } from './outputs.js';
import { KorvelStorage } from './storage.js';
import { KorvelTranscripts } from './transcripts.js';
import { KorvelUploadGuard } from './upload-guard.js';

// The app signs Cognito and S3 requests for this region.
export const kRegion = 'eu-west-2';


export { kOutputMembers };

export class KorvelStack extends Stack {
  constructor(scope, id, props = {}) {
    super(scope, id, { description: 'Korvel: accounts, library bucket, library API, transcripts and analytics', ...props });

    const identity = new KorvelIdentity(this, 'Identity');
    const storage = new KorvelStorage(this, 'Storage');
    const analytics = new KorvelAnalytics(this, 'Analytics');
    const library = new KorvelLibraryApi(this, 'Library', {
      userPool: identity.userPool,
      appClient: identity.appClient,
      bucket: storage.bucket,
      bucketRegion: Aws.REGION,
    });

    // Events the stack's functions could not handle after their retries, kept two weeks.
    const failedEvents = new sqs.Queue(this, 'FailedEvents', {
      retentionPeriod: Duration.days(14),
      encryption: sqs.QueueEncryption.SQS_MANAGED,
      enforceSSL: true,
    });
    const uploadGuard = new KorvelUploadGuard(this, 'Uploads', {
      bucket: storage.bucket, bucketRegion: Aws.REGION, failedEvents,
    });

    // The language Transcribe hears in audiobooks: -c transcriptLanguage=en-GB for another.
    const transcripts = new KorvelTranscripts(this, 'Transcripts', {
      bucket: storage.bucket, bucketRegion: Aws.REGION, items: library.items, failedEvents,
      languageCode: this.node.tryGetContext('transcriptLanguage') ?? 'en-US',
    });

    storage.grantOwnPrefix(identity.userRole);
    analytics.grantPutEvents(identity.userRole);
    analytics.grantPutEvents(identity.guestRole);

    const outputs = {
      UserPoolId: identity.userPool.userPoolId,
      AppClientId: identity.appClient.userPoolClientId,
      IdentityPoolId: identity.identityPool.ref,
      CognitoIdpUrl: `https://cognito-idp.${Aws.REGION}.${Aws.URL_SUFFIX}/`,
      CognitoIdentityUrl: `https://cognito-identity.${Aws.REGION}.${Aws.URL_SUFFIX}/`,
      ApiUrl: library.api.graphqlUrl,
      BucketUrl: `https://${storage.bucket.bucketRegionalDomainName}`,
      PinpointUrl: `https://pinpoint.${kPinpointRegion}.${Aws.URL_SUFFIX}`,
      PinpointAppId: analytics.applicationId,
    };
    for (const [name, value] of Object.entries(outputs)) {
      new CfnOutput(this, name, { value, description: `deployment.json "${kOutputMembers[name]}"` });
    }
    this.parts = { identity, storage, analytics, library, uploadGuard, transcripts, failedEvents };
  }
}
