// The library's objects in S3 and the storage figure in the user pool, through the AWS SDK.
import crypto from 'node:crypto';
import fs from 'node:fs';
import { Transform } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { AdminUpdateUserAttributesCommand } from '@aws-sdk/client-cognito-identity-provider';
import {
  DeleteObjectsCommand, GetObjectCommand, HeadObjectCommand, ListObjectsV2Command, PutObjectCommand,
} from '@aws-sdk/client-s3';

function objectChanged(key) {
  const error = new Error(`${key} is not the object that was checked`);
  error.name = 'ObjectChanged';
  return error;
}

// Passes at most limit bytes on, and fails with fail() past them.
export function byteLimit(limit, fail) {
  let seen = 0;
  return new Transform({
    transform(chunk, _encoding, done) {
      seen += chunk.length;
      done(seen > limit ? fail() : null, seen > limit ? undefined : chunk);
    },
  });
}

const missing = (error) => error?.name === 'NotFound' || error?.name === 'NoSuchKey' || error?.$metadata?.httpStatusCode === 404;

export function s3Objects(s3, bucket) {
  return {
    // { size, etag, metadata (its x-amz-meta-* without the prefix) } of the object, or null
    // when there is none.
    async head(key) {
      try {
        const answer = await s3.send(new HeadObjectCommand({ Bucket: bucket, Key: key }));
        return { size: Number(answer.ContentLength ?? 0), etag: answer.ETag, metadata: answer.Metadata ?? {} };
      } catch (error) {
        if (missing(error)) return null;
        throw error;
      }
    },
    // Streams the object into the file at path. With expected ({ size, etag } of its HEAD) only
    // that object is read: S3 answers 412 when the key holds another by now, and a body longer
    // than the size checked is cut off; both fail with ObjectChanged.
    async download(key, path, expected) {
      let answer;
      try {
        answer = await s3.send(new GetObjectCommand({ Bucket: bucket, Key: key, IfMatch: expected?.etag }));
      } catch (error) {
        if (error?.name === 'PreconditionFailed' || error?.$metadata?.httpStatusCode === 412) throw objectChanged(key);
        throw error;
      }
      const stages = [answer.Body];
      if (expected) stages.push(byteLimit(expected.size, () => objectChanged(key)));
      await pipeline(...stages, fs.createWriteStream(path, { mode: 0o600 }));
    },
    // The whole object at once: S3 stores all of it, checked against its MD5, or nothing.
    async put(key, bytes, contentType, metadata) {
      await s3.send(new PutObjectCommand({
        Bucket: bucket, Key: key, Body: bytes, ContentType: contentType, Metadata: metadata,
        ContentMD5: crypto.createHash('md5').update(bytes).digest('base64'),
      }));
    },
    // The object's bytes in memory; an object longer than maxBytes fails with TooLarge.
    async read(key, maxBytes) {
      const { Body, ContentLength } = await s3.send(new GetObjectCommand({ Bucket: bucket, Key: key }));
      const tooLarge = () => Object.assign(new Error(`${key} is over ${maxBytes} bytes`), { name: 'TooLarge' });
      if (Number(ContentLength) > maxBytes) {
        Body.destroy?.();
        throw tooLarge();
      }
      const chunks = [];
      await pipeline(Body, byteLimit(maxBytes, tooLarge), async (source) => {
        for await (const chunk of source) chunks.push(chunk);
      });
      return Buffer.concat(chunks);
    },
    // [{ key, size, etag }] of the objects whose keys start with prefix.
    async list(prefix) {
      const found = [];
      let ContinuationToken;
      do {
        const page = await s3.send(new ListObjectsV2Command({ Bucket: bucket, Prefix: prefix, ContinuationToken }));
        for (const o of page.Contents ?? []) found.push({ key: o.Key, size: Number(o.Size ?? 0), etag: o.ETag });
        ContinuationToken = page.IsTruncated ? page.NextContinuationToken : undefined;
      } while (ContinuationToken);
      return found;
    },
    async remove(keys) {
      const { Errors } = await s3.send(new DeleteObjectsCommand({
        Bucket: bucket,
        Delete: { Objects: keys.map((Key) => ({ Key })), Quiet: true },
      }));
      if (Errors?.length) {
        const error = new Error(Errors.map((e) => `${e.Key}: ${e.Code}`).join(', '));
        error.name = 'DeleteObjectsFailed';
        throw error;
      }
    },
  };
}

// custom:storage_used_bytes is written by the backend only: the app client may read it, not write it.
export function cognitoUsers(cognito, userPoolId) {
  return {
    async setStorageUsed(username, bytes) {
      await cognito.send(new AdminUpdateUserAttributesCommand({
        UserPoolId: userPoolId,
        Username: username,
        UserAttributes: [{ Name: 'custom:storage_used_bytes', Value: String(bytes) }],
      }));
    },
  };
}
