// The transcription of each audio object, one row per audio key in the table TranscriptionJobs
// (index "byJob" by job name): the latest job started for it, its state and, when it failed,
// why. And the library item an audio object belongs to, whose transcript the completion sets.
import { GetCommand, PutCommand, QueryCommand, UpdateCommand } from '@aws-sdk/lib-dynamodb';

export const kJobsByName = 'byJob';

// The states of a row.
export const State = Object.freeze({
  vocabulary: 'VOCABULARY', // the custom vocabulary is being made; the job starts when it is ready
  transcribing: 'TRANSCRIBING', // the job runs
  done: 'DONE', // the transcript is written (and the item updated, when there is one)
  noSpeech: 'NO_SPEECH', // Transcribe heard no words: no transcript is written
  hasTranscript: 'HAS_TRANSCRIPT', // a transcript not made by recognition is there and is kept
  audioChanged: 'AUDIO_CHANGED', // the audio was removed or replaced while the job ran
  failed: 'FAILED', // see failure
});

const conditionFailed = (error) => error?.name === 'ConditionalCheckFailedException';

export class TranscriptionJobs {
  constructor(documents, table) {
    this.documents = documents;
    this.table = table;
  }

  async get(audioKey) {
    const { Item } = await this.documents.send(new GetCommand({ TableName: this.table, Key: { audioKey }, ConsistentRead: true }));
    return Item ?? null;
  }

  // Replaces the audio's row: the latest job is the one that counts.
  async put(row, now) {
    await this.documents.send(new PutCommand({ TableName: this.table, Item: { ...row, updatedAt: now } }));
  }

  async byJob(jobName) {
    const { Items } = await this.documents.send(new QueryCommand({
      TableName: this.table,
      IndexName: kJobsByName,
      KeyConditionExpression: 'jobName = :job',
      ExpressionAttributeValues: { ':job': jobName },
    }));
    return Items?.[0] ?? null;
  }

  // Sets fields (and removes the names in remove) of the audio's row while it is still the one
  // of jobName (and in state `from`, when given); false when it is not.
  async update(audioKey, jobName, fields, { from, remove = [], now }) {
    const values = { ':job': jobName };
    const names = {};
    const sets = Object.entries({ ...fields, updatedAt: now }).map(([name, value], i) => {
      names[`#f${i}`] = name;
      values[`:v${i}`] = value;
      return `#f${i} = :v${i}`;
    });
    const removes = remove.map((name, i) => {
      names[`#r${i}`] = name;
      return `#r${i}`;
    });
    let condition = 'jobName = :job';
    if (from) {
      names['#state'] = 'state';
      values[':from'] = from;
      condition += ' AND #state = :from';
    }
    try {
      await this.documents.send(new UpdateCommand({
        TableName: this.table,
        Key: { audioKey },
        UpdateExpression: `SET ${sets.join(', ')}${removes.length ? ` REMOVE ${removes.join(', ')}` : ''}`,
        ConditionExpression: condition,
        ExpressionAttributeNames: names,
        ExpressionAttributeValues: values,
      }));
      return true;
    } catch (error) {
      if (conditionFailed(error)) return false;
      throw error;
    }
  }
}

// The library items (the table Items, keyed by owner and fileName) as far as transcripts go.
export class LibraryItems {
  constructor(documents, table) {
    this.documents = documents;
    this.table = table;
  }

  // Sets the transcript of the owner's item whose book file is audioKey; its fileName, or null
  // when no item has that file (it is not registered yet, or no longer).
  async attachTranscript(owner, audioKey, transcriptKey, transcriptSize, now) {
    let ExclusiveStartKey;
    do {
      const page = await this.documents.send(new QueryCommand({
        TableName: this.table,
        KeyConditionExpression: '#owner = :owner',
        FilterExpression: 'bookKey = :audio',
        ExpressionAttributeNames: { '#owner': 'owner' },
        ExpressionAttributeValues: { ':owner': owner, ':audio': audioKey },
        ProjectionExpression: 'fileName',
        ExclusiveStartKey,
      }));
      for (const { fileName } of page.Items ?? []) {
        try {
          await this.documents.send(new UpdateCommand({
            TableName: this.table,
            Key: { owner, fileName },
            UpdateExpression: 'SET transcriptKey = :key, transcriptSize = :size, updatedAt = :now',
            ConditionExpression: 'bookKey = :audio',
            ExpressionAttributeValues: { ':key': transcriptKey, ':size': transcriptSize, ':now': now, ':audio': audioKey },
          }));
          return fileName;
        } catch (error) {
          if (!conditionFailed(error)) throw error;
        }
      }
      ExclusiveStartKey = page.LastEvaluatedKey;
    } while (ExclusiveStartKey);
    return null;
  }
}
