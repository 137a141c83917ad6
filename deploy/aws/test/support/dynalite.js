// dynalite (a DynamoDB emulator) on a free loopback port, with the tables created exactly as the
// synthesised stack declares them (keys, attributes, indexes): names.items, names.highlights and
// names.transcriptionJobs are their names.
import { CreateTableCommand, DynamoDBClient } from '@aws-sdk/client-dynamodb';
import dynalite from 'dynalite';

export async function startDynamo(template) {
  const server = dynalite({ createTableMs: 0, deleteTableMs: 0, updateTableMs: 0 });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const endpoint = `http://127.0.0.1:${server.address().port}`;
  const client = new DynamoDBClient({ region: 'eu-west-2', endpoint, credentials: { accessKeyId: 'local', secretAccessKey: 'local' } });
  const names = {};
  for (const [logicalId, table] of Object.entries(template.findResources('AWS::DynamoDB::Table'))) {
    const p = table.Properties;
    await client.send(new CreateTableCommand({
      TableName: logicalId,
      KeySchema: p.KeySchema,
      AttributeDefinitions: p.AttributeDefinitions,
      LocalSecondaryIndexes: p.LocalSecondaryIndexes?.map((i) => ({ ...i, Projection: i.Projection ?? { ProjectionType: 'ALL' } })),
      GlobalSecondaryIndexes: p.GlobalSecondaryIndexes?.map((i) => ({ ...i, Projection: i.Projection ?? { ProjectionType: 'ALL' } })),
      BillingMode: 'PAY_PER_REQUEST',
    }));
    const kinds = { fileName: 'items', highlightId: 'highlights', audioKey: 'transcriptionJobs' };
    names[kinds[p.KeySchema.at(-1).AttributeName]] = logicalId;
  }
  return { endpoint, client, names, stop: () => { client.destroy(); return new Promise((r) => server.close(r)); } };
}
