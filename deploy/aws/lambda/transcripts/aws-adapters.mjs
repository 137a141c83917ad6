// Amazon Transcribe as the transcripts use it, through the AWS SDK.
import {
  CreateVocabularyCommand, DeleteVocabularyCommand, GetTranscriptionJobCommand, GetVocabularyCommand,
  StartTranscriptionJobCommand,
} from '@aws-sdk/client-transcribe';

const kTransient = new Set(['ThrottlingException', 'LimitExceededException', 'InternalFailureException', 'ServiceUnavailableException']);

export function transcribeJobs(client) {
  return {
    async startJob({ jobName, mediaUri, mediaFormat, languageCode, outputBucket, outputKey, vocabularyName }) {
      await client.send(new StartTranscriptionJobCommand({
        TranscriptionJobName: jobName,
        LanguageCode: languageCode,
        Media: { MediaFileUri: mediaUri },
        MediaFormat: mediaFormat,
        OutputBucketName: outputBucket,
        OutputKey: outputKey,
        ...(vocabularyName ? { Settings: { VocabularyName: vocabularyName } } : {}),
      }));
    },
    async jobFailure(jobName) {
      const { TranscriptionJob } = await client.send(new GetTranscriptionJobCommand({ TranscriptionJobName: jobName }));
      return TranscriptionJob?.FailureReason ?? 'no reason given';
    },
    async createVocabulary(name, languageCode, phrases) {
      await client.send(new CreateVocabularyCommand({ VocabularyName: name, LanguageCode: languageCode, Phrases: phrases }));
    },
    async vocabularyState(name) {
      const answer = await client.send(new GetVocabularyCommand({ VocabularyName: name }));
      return { state: answer.VocabularyState, failureReason: answer.FailureReason };
    },
    async deleteVocabulary(name) {
      try {
        await client.send(new DeleteVocabularyCommand({ VocabularyName: name }));
      } catch (error) {
        if (error?.name !== 'NotFoundException') throw error;
      }
    },
    // Whether trying the same call later may succeed.
    isRetryable: (error) => Boolean(error?.$retryable) || kTransient.has(error?.name) || (error?.$metadata?.httpStatusCode ?? 0) >= 500,
  };
}
