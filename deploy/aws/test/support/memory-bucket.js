// The library bucket as the functions' object adapters see it (lambda/library/aws-adapters.mjs
// s3Objects and the transcripts' additions), in memory, for unit tests of one function. An
// object may claim a size larger than its bytes, so that a limit can be crossed without
// allocating it; reading such an object fails the test.
import crypto from 'node:crypto';
import fs from 'node:fs';

const notFound = (key) => Object.assign(new Error(`no object ${key}`), { name: 'NoSuchKey' });
const changed = (key) => Object.assign(new Error(`${key} changed`), { name: 'ObjectChanged' });

export function memoryBucket() {
  const objects = new Map();
  const calls = { heads: [], downloads: [], reads: [], puts: [], removals: [] };
  let version = 0;
  const bytesOf = (key) => {
    const object = objects.get(key);
    if (!object) throw notFound(key);
    if (object.size !== object.bytes.length) throw new Error(`${key} claims ${object.size} bytes and must not be read`);
    return object;
  };
  return {
    objects,
    calls,
    // Stores an object; size (default: the bytes' length) is what HEAD answers.
    set(key, bytes, { size, metadata = {}, contentType = 'binary/octet-stream' } = {}) {
      const data = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, 'utf8');
      version += 1;
      const etag = `"${crypto.createHash('md5').update(data).update(String(version)).digest('hex')}"`;
      objects.set(key, { bytes: data, size: size ?? data.length, etag, metadata, contentType });
      return objects.get(key);
    },
    text: (key) => objects.get(key)?.bytes.toString('utf8'),
    async head(key) {
      calls.heads.push(key);
      const object = objects.get(key);
      return object ? { size: object.size, etag: object.etag, metadata: { ...object.metadata } } : null;
    },
    async download(key, file, expected) {
      calls.downloads.push(key);
      const object = bytesOf(key);
      if (expected?.etag && expected.etag !== object.etag) throw changed(key);
      fs.writeFileSync(file, object.bytes, { mode: 0o600 });
    },
    async read(key, maxBytes) {
      calls.reads.push(key);
      const object = bytesOf(key);
      if (object.size > maxBytes) throw new Error(`${key} read past ${maxBytes} bytes`);
      return object.bytes;
    },
    async put(key, bytes, contentType, metadata = {}) {
      calls.puts.push(key);
      this.set(key, bytes, { contentType, metadata });
    },
    async list(prefix) {
      return [...objects.entries()].filter(([k]) => k.startsWith(prefix)).map(([key, o]) => ({ key, size: o.size, etag: o.etag }));
    },
    async remove(keys) {
      calls.removals.push(keys);
      for (const key of keys) objects.delete(key);
    },
  };
}
