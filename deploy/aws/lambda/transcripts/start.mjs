// The transcription starter: an audiobook or an EPUB created under "v1/" (EventBridge "Object
// Created" from S3).
import { transcriptionsFromEnvironment } from './environment.mjs';

let transcriptions;

export async function handler(event) {
  transcriptions ??= transcriptionsFromEnvironment();
  return transcriptions.onObjectCreated(event);
}
