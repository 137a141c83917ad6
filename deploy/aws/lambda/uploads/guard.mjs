// The upload guard: S3 reports (through EventBridge) every object created under "v1/" that is
// over the per-file limit, and the guard removes it. Users upload with POST policies they sign
// themselves, so the limit in the policy is theirs to choose; this one is not.
import { S3Client } from '@aws-sdk/client-s3';
import { s3Objects } from '../library/aws-adapters.mjs';
import { kMaxFileBytes } from '../library/limits.mjs';
import { createdObject, existingObject } from './s3-event.mjs';

export function guardUploads({ objects, bucket }) {
  return async function onObjectCreated(event) {
    const created = createdObject(event);
    if (created.bucket !== bucket) return { ignored: 'another bucket' };
    // What the key holds now: a later upload of the same key within the limit is kept.
    const current = await existingObject(objects, created.keys.filter((k) => k.startsWith('v1/')));
    if (!current) return { ignored: 'no such object' };
    if (current.size <= kMaxFileBytes) return { kept: current.key };
    await objects.remove([current.key]);
    console.warn(`removed ${current.key}: ${current.size} bytes, over the limit of ${kMaxFileBytes}`);
    return { removed: current.key };
  };
}

let guard;

export async function handler(event) {
  guard ??= guardUploads({
    objects: s3Objects(new S3Client({ region: process.env.BUCKET_REGION }), process.env.BUCKET_NAME),
    bucket: process.env.BUCKET_NAME,
  });
  return guard(event);
}
