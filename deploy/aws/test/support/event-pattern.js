// Whether an EventBridge event pattern matches an event, as EventBridge decides: every field of
// the pattern must be present in the event and match one of its listed values or filters.
// Filters known here: exact values, prefix, suffix (also equals-ignore-case), numeric, exists,
// anything-but; any other fails the test rather than being guessed at.
function matchesFilter(filter, value) {
  if (filter === null || typeof filter !== 'object') return value === filter;
  const [[name, argument]] = Object.entries(filter);
  const text = typeof value === 'string' ? value : null;
  switch (name) {
    case 'prefix':
      if (typeof argument === 'object') return text !== null && text.toLowerCase().startsWith(argument['equals-ignore-case'].toLowerCase());
      return text !== null && text.startsWith(argument);
    case 'suffix':
      if (typeof argument === 'object') return text !== null && text.toLowerCase().endsWith(argument['equals-ignore-case'].toLowerCase());
      return text !== null && text.endsWith(argument);
    case 'equals-ignore-case':
      return text !== null && text.toLowerCase() === argument.toLowerCase();
    case 'exists':
      return argument === (value !== undefined);
    case 'anything-but':
      return value !== undefined && ![].concat(argument).includes(value);
    case 'numeric': {
      if (typeof value !== 'number') return false;
      const compare = { '<': (a, b) => a < b, '<=': (a, b) => a <= b, '=': (a, b) => a === b, '>': (a, b) => a > b, '>=': (a, b) => a >= b };
      for (let i = 0; i < argument.length; i += 2) {
        if (!compare[argument[i]](value, argument[i + 1])) return false;
      }
      return true;
    }
    default:
      throw new Error(`the pattern matcher knows no filter ${name}`);
  }
}

export function patternMatches(pattern, event) {
  return Object.entries(pattern).every(([field, wanted]) => {
    const value = event?.[field];
    if (Array.isArray(wanted)) {
      const values = Array.isArray(value) ? value : [value];
      return wanted.some((filter) => {
        if (filter && typeof filter === 'object' && 'exists' in filter) return matchesFilter(filter, value);
        return value !== undefined && values.some((v) => matchesFilter(filter, v));
      });
    }
    return value !== null && typeof value === 'object' && patternMatches(wanted, value);
  });
}

// The event S3 sends EventBridge when an object is created.
export const objectCreated = (bucket, key, size) => ({
  source: 'aws.s3',
  'detail-type': 'Object Created',
  detail: { version: '0', bucket: { name: bucket }, object: { key, size, etag: 'd41d8cd98f00b204e9800998ecf8427e', sequencer: '0062E99A88DC407460' }, reason: 'PutObject' },
});
