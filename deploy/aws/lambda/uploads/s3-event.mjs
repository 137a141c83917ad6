// The object of an S3 "Object Created" event as EventBridge delivers it.

// The key as written in the event and, when different, URL-decoded ("+" a space) as S3's own
// notifications write it; the first of them that exists is the object.
export function keyCandidates(key) {
  if (typeof key !== 'string' || key === '') return [];
  let decoded = key;
  try {
    decoded = decodeURIComponent(key.replace(/\+/g, ' '));
  } catch {
    // not URL-encoded
  }
  return decoded === key ? [key] : [key, decoded];
}

// { bucket, key (candidates), size, etag } of the event.
export function createdObject(event) {
  const detail = event?.detail ?? {};
  return {
    bucket: detail.bucket?.name,
    keys: keyCandidates(detail.object?.key),
    size: Number(detail.object?.size ?? 0),
    etag: detail.object?.etag,
  };
}

// The first of the keys that exists, with its HEAD: { key, size, etag }, or null.
export async function existingObject(objects, keys) {
  for (const key of keys) {
    const found = await objects.head(key);
    if (found) return { key, ...found };
  }
  return null;
}
