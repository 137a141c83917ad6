// What the resolver needs of S3 and of the user pool's admin API, on loopback, in front of
// korvel-local. korvel-local's bucket serves GET, HEAD and POST-policy uploads; the resolver
// also writes covers (PutObject), removes objects (DeleteObjects) and sets the storage figure
// (AdminUpdateUserAttributes), which korvel-local does not serve. This front:
//  - relays GET and HEAD to korvel-local's bucket untouched, Host header included, so that
//    korvel-local checks the SDK's SigV4 signature against the user's credentials and prefix;
//  - turns a PUT into the POST-policy upload korvel-local takes, signed with the credentials
//    whose access key signed the PUT (only credentials the test registered are accepted);
//  - records DeleteObjects and from then on answers NoSuchKey for the removed keys;
//  - records AdminUpdateUserAttributes calls.
import http from 'node:http';
import { S3Client } from '@aws-sdk/client-s3';
import { createPresignedPost } from '@aws-sdk/s3-presigned-post';

const kBucket = 'korvel-library';
const xml = (body) => `<?xml version="1.0" encoding="UTF-8"?>\n${body}`;
const s3Error = (res, status, code, message) => {
  res.writeHead(status, { 'content-type': 'application/xml' });
  res.end(xml(`<Error><Code>${code}</Code><Message>${message}</Message></Error>`));
};
const unescapeXml = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');

async function body(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  return Buffer.concat(chunks);
}

export async function startBucketFront(bucketUrl) {
  const target = new URL(bucketUrl);
  const credentials = new Map(); // access key id -> credentials
  const removed = new Set();
  const deletions = [];
  const attributeUpdates = [];

  async function put(req, res, key) {
    const accessKeyId = /Credential=([^/]+)\//.exec(req.headers.authorization ?? '')?.[1];
    const signer = credentials.get(accessKeyId);
    if (!signer) return s3Error(res, 403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.');
    const content = await body(req);
    const contentType = req.headers['content-type'] ?? 'binary/octet-stream';
    const client = new S3Client({ region: 'eu-west-2', endpoint: bucketUrl, forcePathStyle: true, credentials: signer });
    try {
      const { url, fields } = await createPresignedPost(client, {
        Bucket: kBucket, Key: key, Fields: { 'Content-Type': contentType },
        Conditions: [['content-length-range', 1, content.length], ['eq', '$Content-Type', contentType]], Expires: 300,
      });
      const form = new FormData();
      for (const [name, value] of Object.entries(fields)) form.append(name, value);
      form.append('file', new Blob([content]), key.split('/').pop());
      const answer = await fetch(url, { method: 'POST', body: form });
      if (!answer.ok) {
        res.writeHead(answer.status, { 'content-type': 'application/xml' });
        return res.end(await answer.text());
      }
      removed.delete(key);
      res.writeHead(200, { etag: answer.headers.get('etag') ?? '""' });
      res.end();
    } finally {
      client.destroy();
    }
  }

  async function deleteObjects(req, res) {
    const keys = [...(await body(req)).toString('utf8').matchAll(/<Key>([\s\S]*?)<\/Key>/g)].map((m) => unescapeXml(m[1]));
    deletions.push(keys);
    for (const key of keys) removed.add(key);
    res.writeHead(200, { 'content-type': 'application/xml' });
    res.end(xml('<DeleteResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"></DeleteResult>'));
  }

  function relay(req, res) {
    const forward = http.request({
      host: target.hostname, port: target.port, method: req.method, path: req.url, headers: req.headers,
    }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    forward.on('error', (error) => s3Error(res, 502, 'InternalError', error.message));
    req.pipe(forward);
  }

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://front');
    if (req.method === 'POST' && req.headers['x-amz-target'] === 'AWSCognitoIdentityProviderService.AdminUpdateUserAttributes') {
      attributeUpdates.push(JSON.parse((await body(req)).toString('utf8')));
      res.writeHead(200, { 'content-type': 'application/x-amz-json-1.1' });
      return res.end('{}');
    }
    const prefix = `/${kBucket}/`;
    if (!url.pathname.startsWith(prefix) && !(url.pathname === `/${kBucket}` && url.searchParams.has('delete'))) {
      return s3Error(res, 400, 'InvalidRequest', `the front serves path-style requests for ${kBucket} only`);
    }
    const key = decodeURIComponent(url.pathname.slice(prefix.length));
    if (req.method === 'POST' && url.searchParams.has('delete')) return deleteObjects(req, res);
    if (req.method === 'PUT') return put(req, res, key);
    if ((req.method === 'GET' || req.method === 'HEAD') && removed.has(key)) return s3Error(res, 404, 'NoSuchKey', 'The specified key does not exist.');
    return relay(req, res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    deletions,
    attributeUpdates,
    allow: (c) => credentials.set(c.accessKeyId, c),
    stop: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
