// The library API's schema: one file, local/schema.graphql, served by korvel-local and deployed
// to AppSync. AppSync defines its AWS* scalars itself and refuses a schema that declares them
// again, so those declarations (with the description above each) are left out of the deployed
// text; nothing else changes.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const kSchemaFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../local/schema.graphql');

// The scalars AppSync provides.
export const kAppSyncScalars = [
  'AWSDate', 'AWSTime', 'AWSDateTime', 'AWSTimestamp', 'AWSEmail', 'AWSJSON', 'AWSURL', 'AWSPhone', 'AWSIPAddress',
];

export function appSyncSchema(text) {
  const blockDescription = String.raw`^[ \t]*"""(?:(?!""")[\s\S])*"""[ \t]*\r?\n`;
  const lineDescription = String.raw`^[ \t]*"(?:[^"\\\n]|\\.)*"[ \t]*\r?\n`;
  const scalar = String.raw`^[ \t]*scalar[ \t]+(?:${kAppSyncScalars.join('|')})[ \t]*\r?\n`;
  const declaration = new RegExp(`(?:${blockDescription}|${lineDescription})?${scalar}`, 'gm');
  return text.replace(declaration, '');
}

export function deployedSchema(file = kSchemaFile) {
  return appSyncSchema(fs.readFileSync(file, 'utf8'));
}
