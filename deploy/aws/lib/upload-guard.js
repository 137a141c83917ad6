// The upload guard: every object created under "v1/" over the per-file limit is reported by S3
// to EventBridge, which hands it to a small function that removes it. Events it cannot handle
// after its retries are kept in the stack's failed-events queue.
import { Duration } from 'aws-cdk-lib';
import * as events from 'aws-cdk-lib/aws-events';
import * as targets from 'aws-cdk-lib/aws-events-targets';
import * as iam from 'aws-cdk-lib/aws-iam';
import { Construct } from 'constructs';
import { kMaxFileBytes } from '../lambda/library/limits.mjs';
import { bundledFunction } from './functions.js';
import { kUsersPrefix } from './storage.js';

export class KorvelUploadGuard extends Construct {
  constructor(scope, id, { bucket, bucketRegion, failedEvents }) {
    super(scope, id);
    this.function = bundledFunction(this, 'Guard', {
      description: 'Korvel upload guard: removes objects over the per-file limit',
      entry: 'lambda/uploads/guard.mjs',
      reservedConcurrency: 2,
      retryAttempts: 2,
      deadLetterQueue: failedEvents,
      environment: { BUCKET_NAME: bucket.bucketName, BUCKET_REGION: bucketRegion },
    });
    this.function.addToRolePolicy(new iam.PolicyStatement({
      sid: 'UsersObjects',
      // GetObject answers its HEAD; DeleteObject its removal.
      actions: ['s3:GetObject', 's3:DeleteObject'],
      resources: [bucket.arnForObjects(`${kUsersPrefix}*`)],
    }));
    // Without it a missing key would answer 403 instead of 404.
    this.function.addToRolePolicy(new iam.PolicyStatement({
      sid: 'Listing',
      actions: ['s3:ListBucket'],
      resources: [bucket.bucketArn],
    }));
    this.rule = new events.Rule(this, 'OverLimit', {
      description: 'Korvel: an object over the per-file limit was created under v1/',
      eventPattern: {
        source: ['aws.s3'],
        detailType: ['Object Created'],
        detail: {
          bucket: { name: [bucket.bucketName] },
          object: { key: events.Match.prefix(kUsersPrefix), size: events.Match.greaterThan(kMaxFileBytes) },
        },
      },
      targets: [new targets.LambdaFunction(this.function, {
        deadLetterQueue: failedEvents,
        retryAttempts: 8,
        maxEventAge: Duration.hours(6),
      })],
    });
  }
}
