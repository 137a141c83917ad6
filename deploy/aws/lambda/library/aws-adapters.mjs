// The library's objects in S3 and the storage figure in the user pool, through the AWS SDK.
import fs from 'node:fs';
import { pipeline } from 'node:stream/promises';
import { AdminUpdateUserAttributesCommand } from '@aws-sdk/client-cognito-identity-provider';
import { DeleteObjectsCommand, GetObjectCommand, HeadObjectCommand, PutObjectCommand } from '@aws-sdk/client-s3';

const missing = (error) => error?.name === 'NotFound' || error?.name === 'NoSuchKey' || error?.$metadata?.httpStatusCode === 404;

export function s3Objects(s3, bucket) {
  return {
    // { size } of the object, or null when there is none.
    async head(key) {
      try {
        const answer = await s3.send(new HeadObjectCommand({ Bucket: bucket, Key: key }));
        return { size: Number(answer.ContentLength ?? 0) };
      } catch (error) {
        if (missing(error)) return null;
        throw error;
      }
    },
    // Streams the object into the file at path.
    async download(key, path) {
      const { Body } = await s3.send(new GetObjectCommand({ Bucket: bucket, Key: key }));
      await pipeline(Body, fs.createWriteStream(path, { mode: 0o600 }));
    },
    async put(key, bytes, contentType) {
      await s3.send(new PutObjectCommand({ Bucket: bucket, Key: key, Body: bytes, ContentType: contentType }));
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
