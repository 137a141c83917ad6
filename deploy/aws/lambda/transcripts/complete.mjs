// The transcription completion: a job of this stack finished or failed (EventBridge "Transcribe
// Job State Change").
import { transcriptionsFromEnvironment } from './environment.mjs';

let transcriptions;

export async function handler(event) {
  transcriptions ??= transcriptionsFromEnvironment();
  return transcriptions.onJobStateChange(event);
}
