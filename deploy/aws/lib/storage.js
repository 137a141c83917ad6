// The library bucket: private, encrypted, reached over TLS only. The app signs its own GETs and
// POST-policy uploads; it runs outside any browser, so the bucket answers no CORS requests.
import { Duration, RemovalPolicy } from 'aws-cdk-lib';
import * as iam from 'aws-cdk-lib/aws-iam';
import * as s3 from 'aws-cdk-lib/aws-s3';
import { Construct } from 'constructs';
import { kSubTag } from './identity.js';

// The app names this bucket in every upload policy and CreateBook call.
export const kBucketName = 'korvel-library';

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
      lifecycleRules: [{ abortIncompleteMultipartUploadAfter: Duration.days(1) }],
      removalPolicy: RemovalPolicy.RETAIN,
    });
  }

  // Read and upload (the POST policy is a PutObject) only under "v1/<the caller's sub>/".
  grantOwnPrefix(role) {
    role.addToPrincipalPolicy(new iam.PolicyStatement({
      sid: 'OwnObjects',
      actions: ['s3:GetObject', 's3:PutObject'],
      resources: [this.bucket.arnForObjects(`v1/\${aws:PrincipalTag/${kSubTag}}/*`)],
    }));
  }
}
