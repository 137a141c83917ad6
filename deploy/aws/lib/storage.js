// The library bucket: private, encrypted, reached over TLS only. The app signs its own GETs and
// POST-policy uploads; it runs outside any browser, so the bucket answers no CORS requests.
// Its object events go to EventBridge, where the upload guard and the transcripts listen.
import { Duration, RemovalPolicy } from 'aws-cdk-lib';
import * as iam from 'aws-cdk-lib/aws-iam';
import * as s3 from 'aws-cdk-lib/aws-s3';
import { Construct } from 'constructs';
import { kSubTag } from './identity.js';

// The app names this bucket in every upload policy and CreateBook call.
export const kBucketName = 'korvel-library';
// Users' objects: "v1/<sub>/".
export const kUsersPrefix = 'v1/';
// Amazon Transcribe's own output, read once by the transcripts and then removed; what is left
// there (a job whose completion never ran) expires.
export const kTranscribeOutputPrefix = 'transcribe-output/';

export class KorvelStorage extends Construct {
  constructor(scope, id, { bucketName = kBucketName } = {}) {
    super(scope, id);
    this.bucket = new s3.Bucket(this, 'Library', {
      bucketName,
      blockPublicAccess: s3.BlockPublicAccess.BLOCK_ALL,
      encryption: s3.BucketEncryption.S3_MANAGED,
      enforceSSL: true,
      objectOwnership: s3.ObjectOwnership.BUCKET_OWNER_ENFORCED,
      versioned: false,
      eventBridgeEnabled: true,
      lifecycleRules: [
        { abortIncompleteMultipartUploadAfter: Duration.days(1) },
        { prefix: kTranscribeOutputPrefix, expiration: Duration.days(7) },
      ],
      removalPolicy: RemovalPolicy.RETAIN,
    });
  }

  // Read and upload only under "v1/<the caller's sub>/". Uploads only as POST-policy forms,
  // the way the app uploads: no PUT, no multipart upload (so no object beyond the 5 GB a form
  // can carry) and no copy from elsewhere. The size limit itself is the backend's: an object
  // over it is removed when S3 reports it, and CreateBook refuses it.
  grantOwnPrefix(role) {
    const ownObjects = this.bucket.arnForObjects(`${kUsersPrefix}\${aws:PrincipalTag/${kSubTag}}/*`);
    role.addToPrincipalPolicy(new iam.PolicyStatement({
      sid: 'OwnObjects',
      actions: ['s3:GetObject'],
      resources: [ownObjects],
    }));
    role.addToPrincipalPolicy(new iam.PolicyStatement({
      sid: 'OwnUploads',
      actions: ['s3:PutObject'],
      resources: [ownObjects],
      conditions: { StringEquals: { 's3:authType': 'POST' } },
    }));
  }
}
