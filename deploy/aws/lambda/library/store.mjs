// The users' libraries in DynamoDB. Every call is scoped to one owner (the caller's user pool
// sub), the partition key of both tables: items keyed by (owner, fileName) with their latest
// bookmark, highlights keyed by (owner, highlightId) with an index by (owner, createdAt).
import { DeleteCommand, GetCommand, PutCommand, QueryCommand, UpdateCommand } from '@aws-sdk/lib-dynamodb';

export const kHighlightsByTime = 'byCreatedAt';

const conditionFailed = (error) => error?.name === 'ConditionalCheckFailedException';

export class LibraryStore {
  constructor(documents, { itemsTable, highlightsTable }) {
    this.documents = documents;
    this.itemsTable = itemsTable;
    this.highlightsTable = highlightsTable;
  }

  async #queryAll(params) {
    const items = [];
    let ExclusiveStartKey;
    do {
      const page = await this.documents.send(new QueryCommand({ ...params, ExclusiveStartKey }));
      items.push(...(page.Items ?? []));
      ExclusiveStartKey = page.LastEvaluatedKey;
    } while (ExclusiveStartKey);
    return items;
  }

  // Every item of the owner, in no particular order.
  books(owner) {
    return this.#queryAll({
      TableName: this.itemsTable,
      KeyConditionExpression: '#owner = :owner',
      ExpressionAttributeNames: { '#owner': 'owner' },
      ExpressionAttributeValues: { ':owner': owner },
    });
  }

  async book(owner, fileName) {
    const { Item } = await this.documents.send(new GetCommand({ TableName: this.itemsTable, Key: { owner, fileName } }));
    return Item ?? null;
  }

  // Adds the item or replaces the one of the same file name, keeping its bookmark; the item replaced or null.
  async saveBook(owner, book, now) {
    const previous = await this.book(owner, book.fileName);
    const item = { ...book, owner, createdAt: previous?.createdAt ?? now, updatedAt: now };
    if (previous?.bookmark) item.bookmark = previous.bookmark;
    await this.documents.send(new PutCommand({ TableName: this.itemsTable, Item: item }));
    return previous;
  }

  // Removes the item and its highlights; the item removed, or null when there was none.
  async removeBook(owner, fileName) {
    const { Attributes } = await this.documents.send(new DeleteCommand({
      TableName: this.itemsTable,
      Key: { owner, fileName },
      ReturnValues: 'ALL_OLD',
    }));
    if (!Attributes) return null;
    const highlights = await this.#queryAll({
      TableName: this.highlightsTable,
      KeyConditionExpression: '#owner = :owner',
      FilterExpression: 'fileName = :fileName',
      ExpressionAttributeNames: { '#owner': 'owner' },
      ExpressionAttributeValues: { ':owner': owner, ':fileName': fileName },
      ProjectionExpression: 'highlightId',
    });
    for (const { highlightId } of highlights) {
      await this.documents.send(new DeleteCommand({ TableName: this.highlightsTable, Key: { owner, highlightId } }));
    }
    return Attributes;
  }

  // Stores the item's bookmark; null when the owner has no such item. Its createdAt is the later
  // of now and just after the owner's latest bookmark, so their order is never ambiguous.
  async setBookmark(owner, fileName, type, position, now) {
    const latest = Math.max(-1, ...(await this.books(owner)).map((b) => b.bookmark?.createdAt ?? -1));
    const bookmark = { type, position, createdAt: Math.max(now, latest + 1) };
    try {
      const { Attributes } = await this.documents.send(new UpdateCommand({
        TableName: this.itemsTable,
        Key: { owner, fileName },
        UpdateExpression: 'SET bookmark = :bookmark',
        ConditionExpression: 'attribute_exists(fileName)',
        ExpressionAttributeValues: { ':bookmark': bookmark },
        ReturnValues: 'ALL_NEW',
      }));
      return { ...Attributes, bookmark };
    } catch (error) {
      if (conditionFailed(error)) return null;
      throw error;
    }
  }

  // The owner's newest highlights first.
  async highlights(owner, limit) {
    const { Items } = await this.documents.send(new QueryCommand({
      TableName: this.highlightsTable,
      IndexName: kHighlightsByTime,
      KeyConditionExpression: '#owner = :owner',
      ExpressionAttributeNames: { '#owner': 'owner' },
      ExpressionAttributeValues: { ':owner': owner },
      ScanIndexForward: false,
      Limit: limit,
    }));
    return Items ?? [];
  }

  // Stores the highlight with the given id and a createdAt after the owner's latest one; null
  // when the owner has no item of its file name. When the owner has a highlight of that id
  // already (a create sent again), that one is answered and nothing is stored.
  async addHighlight(owner, highlight, highlightId, now) {
    const existing = await this.#highlight(owner, highlightId);
    if (existing) return existing;
    if (!(await this.book(owner, highlight.fileName))) return null;
    const [latest] = await this.highlights(owner, 1);
    const stored = { ...highlight, owner, highlightId, createdAt: Math.max(now, (latest?.createdAt ?? -1) + 1) };
    try {
      await this.documents.send(new PutCommand({
        TableName: this.highlightsTable,
        Item: stored,
        ConditionExpression: 'attribute_not_exists(highlightId)',
      }));
    } catch (error) {
      if (error?.name !== 'ConditionalCheckFailedException') throw error;
      return this.#highlight(owner, highlightId); // the same create, stored meanwhile
    }
    return stored;
  }

  async #highlight(owner, highlightId) {
    const { Item } = await this.documents.send(new GetCommand({ TableName: this.highlightsTable, Key: { owner, highlightId } }));
    return Item ?? null;
  }

  async removeHighlight(owner, highlightId) {
    const { Attributes } = await this.documents.send(new DeleteCommand({
      TableName: this.highlightsTable,
      Key: { owner, highlightId },
      ReturnValues: 'ALL_OLD',
    }));
    return Boolean(Attributes);
  }
}
