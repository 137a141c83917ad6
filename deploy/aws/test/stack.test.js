// The synthesised stack: accounts, roles and what their policies allow, the bucket, the library
// API with its schema, authorisation, resolvers and tables, analytics and the outputs.
//
//   KORVEL_DOCUMENTS_DUMPER=build/debug/bin/korvel_dump_graphql_documents node --test test/stack.test.js
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { buildSchema, parse, validate } from 'graphql';
import { Match } from 'aws-cdk-lib/assertions';
import { kOutputMembers } from '../lib/outputs.js';
import { appSyncSchema, kAppSyncScalars, kSchemaFile } from '../lib/schema.js';
import { kMaxFileBytes } from '../lambda/library/limits.mjs';
import { kResolverConcurrency } from '../lib/library-api.js';
import { objectCreated, patternMatches } from './support/event-pattern.js';
import { allows, kAccount, resolver, statementsOfRole } from './support/iam.js';
import { onlyResource, synthesize } from './support/synth.js';

let synth;
let template;
let resolve;
const pinpointApp = 'a1b2c3d4e5f60718293a4b5c6d7e8f90';

before(() => {
  synth = synthesize();
  template = synth.template;
  const [pinpointId] = onlyResource(template, 'Custom::PinpointApplication');
  const [bucketId] = onlyResource(template, 'AWS::S3::Bucket');
  resolve = resolver(template, { names: { [`${pinpointId}.ApplicationResponse.Id`]: pinpointApp, [bucketId]: 'korvel-library' } });
});
after(() => synth.remove());

// [logical id, resource] of the function whose description starts with text.
const functionByDescription = (text) =>
  Object.entries(template.findResources('AWS::Lambda::Function')).find(([, f]) => f.Properties.Description?.startsWith(text));
const roleOfFunction = (text) => functionByDescription(text)[1].Properties.Role['Fn::GetAtt'][0];
const rulesTargeting = (functionId) => Object.values(template.findResources('AWS::Events::Rule'))
  .filter((r) => r.Properties.Targets.some((t) => t.Arn['Fn::GetAtt']?.[0] === functionId));

const roleByDescription = (text) =>
  Object.entries(template.findResources('AWS::IAM::Role')).find(([, r]) => r.Properties.Description?.startsWith(text))[0];

describe('accounts', () => {
  test('the user pool signs in by e-mail with the password policy and attributes korvel-local has', () => {
    const [, pool] = onlyResource(template, 'AWS::Cognito::UserPool');
    const p = pool.Properties;
    assert.deepEqual(p.UsernameAttributes, ['email']);
    assert.deepEqual(p.AutoVerifiedAttributes, ['email']);
    assert.equal(p.AdminCreateUserConfig.AllowAdminCreateUserOnly, false);
    assert.equal(p.UsernameConfiguration.CaseSensitive, false);
    assert.deepEqual(
      { ...p.Policies.PasswordPolicy, TemporaryPasswordValidityDays: undefined },
      { MinimumLength: 8, RequireLowercase: true, RequireUppercase: true, RequireNumbers: true, RequireSymbols: false,
        TemporaryPasswordValidityDays: undefined },
    );
    const custom = Object.fromEntries(p.Schema.filter((a) => a.AttributeDataType === 'String' && !['email', 'preferred_username'].includes(a.Name))
      .map((a) => [a.Name, a.Mutable]));
    assert.deepEqual(custom, { notion_auth: true, storage_used_bytes: true });
  });

  test('the app client has no secret, allows SRP and refresh only, with korvel-local token lifetimes', () => {
    const [, client] = onlyResource(template, 'AWS::Cognito::UserPoolClient');
    const c = client.Properties;
    assert.equal(c.GenerateSecret, false);
    assert.deepEqual([...c.ExplicitAuthFlows].sort(), ['ALLOW_REFRESH_TOKEN_AUTH', 'ALLOW_USER_SRP_AUTH']);
    const inMinutes = { minutes: 1, hours: 60, days: 1440 };
    assert.equal(c.AccessTokenValidity * inMinutes[c.TokenValidityUnits.AccessToken], 60);
    assert.equal(c.IdTokenValidity * inMinutes[c.TokenValidityUnits.IdToken], 60);
    assert.equal(c.RefreshTokenValidity * inMinutes[c.TokenValidityUnits.RefreshToken], 30 * 1440);
    assert.equal(c.AllowedOAuthFlowsUserPoolClient, false);
    assert.equal(c.PreventUserExistenceErrors, 'ENABLED', 'an unknown address answers as a wrong password does');
    assert.ok(c.ReadAttributes.includes('custom:notion_auth') && c.ReadAttributes.includes('custom:storage_used_bytes'));
    assert.ok(c.WriteAttributes.includes('custom:notion_auth'));
    assert.ok(!c.WriteAttributes.includes('custom:storage_used_bytes'), 'the app cannot write its storage figure');
    assert.ok(c.WriteAttributes.includes('preferred_username') && c.WriteAttributes.includes('email'));
  });

  test('the identity pool takes guests and the app client, and tags sessions with the sub', () => {
    const [, pool] = onlyResource(template, 'AWS::Cognito::IdentityPool');
    assert.equal(pool.Properties.AllowUnauthenticatedIdentities, true);
    assert.equal(pool.Properties.CognitoIdentityProviders.length, 1);
    assert.equal(pool.Properties.CognitoIdentityProviders[0].ServerSideTokenCheck, true);
    const [, tag] = onlyResource(template, 'AWS::Cognito::IdentityPoolPrincipalTag');
    assert.deepEqual(tag.Properties.PrincipalTags, { sub: 'sub' });
    assert.equal(tag.Properties.UseDefaults, false);
    const [, attachment] = onlyResource(template, 'AWS::Cognito::IdentityPoolRoleAttachment');
    const roles = resolve(attachment.Properties.Roles);
    assert.equal(roles.authenticated, `arn:aws:iam::${kAccount}:role/${roleByDescription('Korvel users')}`);
    assert.equal(roles.unauthenticated, `arn:aws:iam::${kAccount}:role/${roleByDescription('Korvel guests')}`);
  });

  test('each role is assumable only through the identity pool, by its own kind of identity', () => {
    const [poolId] = onlyResource(template, 'AWS::Cognito::IdentityPool');
    const trust = (role) => template.toJSON().Resources[role].Properties.AssumeRolePolicyDocument.Statement;
    for (const [role, amr, tagSession] of [[roleByDescription('Korvel users'), 'authenticated', true],
      [roleByDescription('Korvel guests'), 'unauthenticated', false]]) {
      const statements = trust(role);
      assert.equal(statements.length, 1);
      const [s] = statements;
      assert.deepEqual(s.Principal, { Federated: 'cognito-identity.amazonaws.com' });
      assert.deepEqual([].concat(s.Action).sort(),
        tagSession ? ['sts:AssumeRoleWithWebIdentity', 'sts:TagSession'] : ['sts:AssumeRoleWithWebIdentity']);
      assert.deepEqual(s.Condition.StringEquals, { 'cognito-identity.amazonaws.com:aud': { Ref: poolId } });
      assert.deepEqual(s.Condition['ForAnyValue:StringLike'], { 'cognito-identity.amazonaws.com:amr': amr });
    }
  });
});

describe('what the roles may do', () => {
  const object = (key) => `arn:aws:s3:::korvel-library/${key}`;
  const events = `arn:aws:mobiletargeting:us-east-1:${kAccount}:apps/${pinpointApp}/events`;
  const post = { 's3:authType': 'POST' };
  const cases = [
    // [role, action, resource, tags, request context, allowed]
    ['Korvel users', 's3:GetObject', object('v1/alice/Book.epub'), { sub: 'alice' }, { 's3:authType': 'REST-HEADER' }, true],
    ['Korvel users', 's3:PutObject', object('v1/alice/My_Book.epub'), { sub: 'alice' }, post, true],
    ['Korvel users', 's3:PutObject', object('v1/alice/My_Book.epub'), { sub: 'alice' }, { 's3:authType': 'REST-HEADER' }, false],
    ['Korvel users', 's3:PutObject', object('v1/alice/My_Book.epub'), { sub: 'alice' }, { 's3:authType': 'REST-QUERY-STRING' }, false],
    ['Korvel users', 's3:PutObject', object('v1/alice/My_Book.epub'), { sub: 'alice' }, {}, false],
    ['Korvel users', 's3:GetObject', object('v1/bob/Book.epub'), { sub: 'alice' }, {}, false],
    ['Korvel users', 's3:PutObject', object('v1/bob/Book.epub'), { sub: 'alice' }, post, false],
    ['Korvel users', 's3:GetObject', object('v1/alicex/Book.epub'), { sub: 'alice' }, {}, false],
    ['Korvel users', 's3:PutObject', object('v1/alicex/Book.epub'), { sub: 'alice' }, post, false],
    ['Korvel users', 's3:GetObject', object('v1/alice/Book.epub'), {}, {}, false],
    ['Korvel users', 's3:PutObject', object('transcribe-output/korvel-1.json'), { sub: 'alice' }, post, false],
    ['Korvel users', 's3:DeleteObject', object('v1/alice/Book.epub'), { sub: 'alice' }, {}, false],
    ['Korvel users', 's3:ListBucket', 'arn:aws:s3:::korvel-library', { sub: 'alice' }, {}, false],
    ['Korvel users', 'mobiletargeting:PutEvents', events, { sub: 'alice' }, {}, true],
    ['Korvel guests', 'mobiletargeting:PutEvents', events, {}, {}, true],
    ['Korvel guests', 'mobiletargeting:PutEvents', `arn:aws:mobiletargeting:us-east-1:${kAccount}:apps/other/events`, {}, {}, false],
    ['Korvel guests', 's3:GetObject', object('v1/alice/Book.epub'), {}, {}, false],
    ['Korvel guests', 's3:PutObject', object('v1/guest/Book.epub'), {}, post, false],
    ['Korvel guests', 'mobiletargeting:UpdateEndpoint', `arn:aws:mobiletargeting:us-east-1:${kAccount}:apps/${pinpointApp}`, {}, {}, false],
  ];
  for (const [role, action, resource, tags, context, allowed] of cases) {
    const how = Object.keys(context).length ? ` by ${JSON.stringify(context)}` : '';
    test(`${role}: ${action} ${resource.split(':').pop()} with ${JSON.stringify(tags)}${how} is ${allowed ? 'allowed' : 'refused'}`, () => {
      const statements = statementsOfRole(template, roleByDescription(role), resolve);
      assert.equal(allows(statements, action, resource, tags, context), allowed);
    });
  }

  test('the resolver may touch objects under v1/ and set the storage figure, nothing wider', () => {
    const [fn] = Object.entries(template.findResources('AWS::Lambda::Function'))
      .find(([, f]) => f.Properties.Description?.startsWith('Korvel library API'));
    const role = template.toJSON().Resources[fn].Properties.Role['Fn::GetAtt'][0];
    const statements = statementsOfRole(template, role, resolve);
    assert.ok(allows(statements, 's3:DeleteObject', object('v1/alice/Book.epub')));
    assert.ok(allows(statements, 's3:PutObject', object('v1/alice/covers/Book.epub.png')));
    assert.ok(!allows(statements, 's3:DeleteObject', object('other/Book.epub')));
    assert.ok(!allows(statements, 's3:DeleteBucket', 'arn:aws:s3:::korvel-library'));
    const pool = `arn:aws:cognito-idp:eu-west-2:${kAccount}:userpool/eu-west-2_Pool`;
    assert.ok(allows(statements, 'cognito-idp:AdminUpdateUserAttributes', pool));
    assert.ok(!allows(statements, 'cognito-idp:AdminDeleteUser', pool));
    assert.ok(!allows(statements, 'cognito-idp:AdminSetUserPassword', pool));
  });
});

describe('the library bucket', () => {
  test('is korvel-library: private, encrypted, TLS only, owner-enforced, with no CORS', () => {
    const [bucketId, bucket] = onlyResource(template, 'AWS::S3::Bucket');
    const p = bucket.Properties;
    assert.equal(p.BucketName, 'korvel-library');
    assert.deepEqual(p.PublicAccessBlockConfiguration,
      { BlockPublicAcls: true, BlockPublicPolicy: true, IgnorePublicAcls: true, RestrictPublicBuckets: true });
    assert.deepEqual(p.BucketEncryption.ServerSideEncryptionConfiguration,
      [{ ServerSideEncryptionByDefault: { SSEAlgorithm: 'AES256' } }]);
    assert.deepEqual(p.OwnershipControls.Rules, [{ ObjectOwnership: 'BucketOwnerEnforced' }]);
    assert.equal(p.CorsConfiguration, undefined, 'the desktop app makes no cross-origin requests');
    assert.equal(p.WebsiteConfiguration, undefined);
    const [, policy] = onlyResource(template, 'AWS::S3::BucketPolicy');
    assert.deepEqual(policy.Properties.Bucket, { Ref: bucketId });
    const statements = policy.Properties.PolicyDocument.Statement;
    assert.ok(statements.some((s) => s.Effect === 'Deny' && s.Condition?.Bool?.['aws:SecureTransport'] === 'false'));
    assert.ok(!statements.some((s) => s.Effect === 'Allow'), 'the bucket policy grants nothing');
  });
});

describe('the library API', () => {
  const api = () => onlyResource(template, 'AWS::AppSync::GraphQLApi')[1].Properties;
  const deployed = () => onlyResource(template, 'AWS::AppSync::GraphQLSchema')[1].Properties.Definition;
  // graphql-js knows no AppSync scalars; they are declared for it as AppSync defines them.
  const executable = () => buildSchema(`${kAppSyncScalars.map((s) => `scalar ${s}`).join('\n')}\n${deployed()}`);

  test('is authorised by the user pool for the app client only, with no other mode', () => {
    const [poolId] = onlyResource(template, 'AWS::Cognito::UserPool');
    const [clientId] = onlyResource(template, 'AWS::Cognito::UserPoolClient');
    const p = api();
    assert.equal(p.AuthenticationType, 'AMAZON_COGNITO_USER_POOLS');
    assert.deepEqual(p.UserPoolConfig.UserPoolId, { Ref: poolId });
    assert.equal(p.UserPoolConfig.DefaultAction, 'ALLOW');
    assert.deepEqual(p.UserPoolConfig.AppIdClientRegex, { 'Fn::Join': ['', ['^', { Ref: clientId }, '$']] });
    assert.equal(p.AdditionalAuthenticationProviders, undefined);
    assert.deepEqual(template.findResources('AWS::AppSync::ApiKey'), {});
    assert.equal(p.IntrospectionConfig, 'DISABLED', 'the deployed API does not describe itself');
  });

  test('deploys local/schema.graphql unchanged but for the AWS scalars AppSync declares itself', () => {
    const shared = fs.readFileSync(kSchemaFile, 'utf8');
    assert.equal(deployed(), appSyncSchema(shared));
    assert.ok(!/^\s*scalar\s+AWS/m.test(deployed()));
    const removed = shared.split('\n').filter((line) => !deployed().split('\n').includes(line));
    assert.deepEqual(removed.map((l) => l.trim()).filter(Boolean),
      ['An ISO 8601 instant in UTC with milliseconds: "2024-03-05T14:07:09.123Z".', 'scalar AWSDateTime']);
    executable();
  });

  test('every Query and Mutation field has a Lambda resolver, and nothing else does', () => {
    const schema = executable();
    const fields = ['Query', 'Mutation'].flatMap((type) => Object.keys(schema.getType(type).getFields()).map((f) => `${type}.${f}`));
    const resolvers = Object.values(template.findResources('AWS::AppSync::Resolver')).map((r) => r.Properties);
    assert.deepEqual(resolvers.map((r) => `${r.TypeName}.${r.FieldName}`).sort(), fields.sort());
    const [, source] = onlyResource(template, 'AWS::AppSync::DataSource');
    assert.equal(source.Properties.Type, 'AWS_LAMBDA');
    for (const r of resolvers) {
      assert.equal(r.DataSourceName, source.Properties.Name);
      assert.equal(r.RequestMappingTemplate, undefined, 'direct Lambda resolvers');
    }
  });

  test("the app's seven documents validate against the deployed schema", () => {
    const dumper = process.env.KORVEL_DOCUMENTS_DUMPER;
    assert.ok(dumper, 'KORVEL_DOCUMENTS_DUMPER names korvel_dump_graphql_documents');
    const { app } = JSON.parse(execFileSync(dumper, { encoding: 'utf8' }));
    assert.deepEqual(Object.keys(app).sort(),
      ['CreateBook', 'CreateBookmark', 'CreateHighlight', 'DeleteBook', 'DeleteHighlight', 'ListBooks', 'ListHighlights']);
    const schema = executable();
    for (const [name, text] of Object.entries(app)) {
      assert.deepEqual(validate(schema, parse(text)).map((e) => e.message), [], name);
    }
    assert.notDeepEqual(validate(schema, parse('{ listBooks { items { isbn } } }')), [], 'the oracle refuses');
  });

  test('items and highlights are keyed by owner, highlights also listed by time', () => {
    const tables = Object.values(template.findResources('AWS::DynamoDB::Table')).map((t) => t.Properties)
      .filter((t) => t.KeySchema[0].AttributeName === 'owner');
    const keys = tables.map((t) => t.KeySchema.map((k) => `${k.AttributeName}:${k.KeyType}`).join(' ')).sort();
    assert.deepEqual(keys, ['owner:HASH fileName:RANGE', 'owner:HASH highlightId:RANGE']);
    for (const t of tables) {
      assert.equal(t.BillingMode, 'PAY_PER_REQUEST');
      assert.equal(t.PointInTimeRecoverySpecification.PointInTimeRecoveryEnabled, true);
      assert.equal(t.SSESpecification.SSEEnabled, true);
    }
    const highlights = tables.find((t) => t.KeySchema[1].AttributeName === 'highlightId');
    assert.deepEqual(highlights.LocalSecondaryIndexes.map((i) => [i.IndexName, i.KeySchema]),
      [['byCreatedAt', [{ AttributeName: 'owner', KeyType: 'HASH' }, { AttributeName: 'createdAt', KeyType: 'RANGE' }]]]);
    for (const [, t] of Object.entries(template.findResources('AWS::DynamoDB::Table'))) assert.equal(t.DeletionPolicy, 'Retain');
  });

  test('the resolver runs on Node 22 with the tables, bucket and user pool it serves', () => {
    template.hasResourceProperties('AWS::Lambda::Function', {
      Description: Match.stringLikeRegexp('^Korvel library API'),
      Runtime: 'nodejs22.x',
      Handler: 'index.handler',
      Environment: { Variables: {
        ITEMS_TABLE: Match.anyValue(), HIGHLIGHTS_TABLE: Match.anyValue(), BUCKET_NAME: Match.anyValue(),
        BUCKET_REGION: { Ref: 'AWS::Region' }, USER_POOL_ID: Match.anyValue(),
      } },
    });
  });
});

describe('limits the backend enforces', () => {
  test("every function of Korvel's own has a reserved concurrency, the resolver its own", () => {
    const own = Object.values(template.findResources('AWS::Lambda::Function')).filter((f) => f.Properties.Description?.startsWith('Korvel'));
    assert.ok(own.length >= 2);
    for (const f of own) assert.ok(f.Properties.ReservedConcurrentExecutions >= 1, f.Properties.Description);
    assert.equal(functionByDescription('Korvel library API')[1].Properties.ReservedConcurrentExecutions, kResolverConcurrency);
  });

  test('an object over the per-file limit under v1/ goes to the upload guard, nothing else does', () => {
    const [guardId, guard] = functionByDescription('Korvel upload guard');
    const rules = rulesTargeting(guardId);
    assert.equal(rules.length, 1);
    const [rule] = rules;
    const pattern = resolve(rule.Properties.EventPattern);
    const cases = [
      ['korvel-library', 'v1/alice/Huge.pdf', kMaxFileBytes + 1, true],
      ['korvel-library', 'v1/alice/Huge.mp3.transcript', 3 * kMaxFileBytes, true],
      ['korvel-library', 'v1/alice/Fits.pdf', kMaxFileBytes, false],
      ['korvel-library', 'transcribe-output/korvel-1.json', kMaxFileBytes + 1, false],
      ['another-bucket', 'v1/alice/Huge.pdf', kMaxFileBytes + 1, false],
    ];
    for (const [bucket, key, size, matched] of cases) {
      assert.equal(patternMatches(pattern, objectCreated(bucket, key, size)), matched, `${bucket}/${key} of ${size} bytes`);
    }
    const [target] = rule.Properties.Targets;
    const [queueId] = onlyResource(template, 'AWS::SQS::Queue');
    assert.deepEqual(target.DeadLetterConfig.Arn, { 'Fn::GetAtt': [queueId, 'Arn'] });
    assert.deepEqual(guard.Properties.DeadLetterConfig.TargetArn, { 'Fn::GetAtt': [queueId, 'Arn'] });
    const [bucketId] = onlyResource(template, 'AWS::S3::Bucket');
    const [, notifications] = onlyResource(template, 'Custom::S3BucketNotifications');
    assert.deepEqual(notifications.Properties.BucketName, { Ref: bucketId });
    assert.deepEqual(notifications.Properties.NotificationConfiguration, { EventBridgeConfiguration: {} }, 'S3 sends its events to EventBridge');
  });

  test('the upload guard may read and remove objects under v1/ only, and write none', () => {
    const statements = statementsOfRole(template, roleOfFunction('Korvel upload guard'), resolve);
    const object = (key) => `arn:aws:s3:::korvel-library/${key}`;
    assert.ok(allows(statements, 's3:DeleteObject', object('v1/alice/Huge.pdf')));
    assert.ok(allows(statements, 's3:GetObject', object('v1/alice/Huge.pdf')));
    assert.ok(!allows(statements, 's3:DeleteObject', object('transcribe-output/korvel-1.json')));
    assert.ok(!allows(statements, 's3:PutObject', object('v1/alice/Huge.pdf')));
    assert.ok(!allows(statements, 's3:DeleteBucket', 'arn:aws:s3:::korvel-library'));
  });
});

describe('transcripts', () => {
  const object = (key) => `arn:aws:s3:::korvel-library/${key}`;
  const transcribe = (type, name) => `arn:aws:transcribe:eu-west-2:${kAccount}:${type}/${name}`;
  const table = (description) => `arn:aws:dynamodb:eu-west-2:${kAccount}:table/${tableId(description)}`;
  const tableId = (partitionKey) => Object.entries(template.findResources('AWS::DynamoDB::Table'))
    .find(([, t]) => t.Properties.KeySchema.at(-1).AttributeName === partitionKey)[0];
  const jobEvent = (name, status) => ({ source: 'aws.transcribe', 'detail-type': 'Transcribe Job State Change',
    detail: { TranscriptionJobName: name, TranscriptionJobStatus: status } });

  test('an audiobook or EPUB within the file limit goes to the starter, nothing else does', () => {
    const [starterId] = functionByDescription('Korvel transcripts: starts');
    const [rule] = rulesTargeting(starterId);
    const pattern = resolve(rule.Properties.EventPattern);
    const cases = [
      ['v1/alice/Talk.mp3', 1000, true],
      ['v1/alice/Talk.M4B', kMaxFileBytes, true],
      ['v1/alice/Talk.m4a', 1000, true],
      ['v1/alice/Talk.Epub', 1000, true],
      ['v1/alice/Talk.mp3', kMaxFileBytes + 1, false],
      ['v1/alice/Talk.mp3.transcript', 1000, false],
      ['v1/alice/Report.pdf', 1000, false],
      ['v1/alice/covers/Talk.mp3.png', 1000, false],
    ];
    for (const [key, size, matched] of cases) {
      assert.equal(patternMatches(pattern, objectCreated('korvel-library', key, size)), matched, `${key} of ${size} bytes`);
    }
    assert.equal(patternMatches(pattern, objectCreated('another-bucket', 'v1/alice/Talk.mp3', 1000)), false);
  });

  test("a finished or failed job of this stack goes to the completion, nothing else does", () => {
    const [completionId] = functionByDescription('Korvel transcripts: writes');
    const [rule] = rulesTargeting(completionId);
    const pattern = resolve(rule.Properties.EventPattern);
    const cases = [
      ['korvel-3f1c2a9e', 'COMPLETED', true],
      ['korvel-3f1c2a9e', 'FAILED', true],
      ['korvel-3f1c2a9e', 'IN_PROGRESS', false],
      ['someone-elses-job', 'COMPLETED', false],
    ];
    for (const [name, status, matched] of cases) assert.equal(patternMatches(pattern, jobEvent(name, status)), matched, `${name} ${status}`);
    assert.equal(patternMatches(pattern, { ...jobEvent('korvel-1', 'COMPLETED'), source: 'aws.s3' }), false);
  });

  test('events either function cannot handle end in the failed-events queue', () => {
    const [queueId] = onlyResource(template, 'AWS::SQS::Queue');
    for (const description of ['Korvel transcripts: starts', 'Korvel transcripts: writes']) {
      const [id, fn] = functionByDescription(description);
      assert.deepEqual(fn.Properties.DeadLetterConfig.TargetArn, { 'Fn::GetAtt': [queueId, 'Arn'] }, description);
      for (const rule of rulesTargeting(id)) {
        assert.deepEqual(rule.Properties.Targets[0].DeadLetterConfig.Arn, { 'Fn::GetAtt': [queueId, 'Arn'] }, description);
      }
    }
  });

  const starter = 'Korvel transcripts: starts';
  const completion = 'Korvel transcripts: writes';
  const permissions = [
    // [function, action, resource, allowed]
    [starter, 's3:GetObject', object('v1/alice/Talk.mp3'), true],
    [starter, 's3:PutObject', object('transcribe-output/korvel-1.json'), true],
    [starter, 's3:PutObject', object('v1/alice/Talk.mp3'), false],
    [starter, 's3:PutObject', object('v1/alice/Talk.mp3.transcript'), false],
    [starter, 's3:DeleteObject', object('v1/alice/Talk.mp3.transcript'), true],
    [starter, 's3:DeleteObject', object('v1/alice/Talk.mp3'), false],
    [starter, 'transcribe:StartTranscriptionJob', transcribe('transcription-job', 'korvel-1'), true],
    [starter, 'transcribe:StartTranscriptionJob', transcribe('transcription-job', 'payroll-1'), false],
    [starter, 'transcribe:CreateVocabulary', transcribe('vocabulary', 'korvel-1'), true],
    [starter, 'transcribe:CreateVocabulary', transcribe('vocabulary', 'medical-terms'), false],
    [starter, 'transcribe:DeleteVocabulary', transcribe('vocabulary', 'medical-terms'), false],
    [starter, 'transcribe:DeleteTranscriptionJob', transcribe('transcription-job', 'korvel-1'), false],
    [starter, 'dynamodb:PutItem', () => table('audioKey'), true],
    [starter, 'dynamodb:DeleteItem', () => table('audioKey'), false],
    [starter, 'dynamodb:UpdateItem', () => table('fileName'), false],
    [starter, 'cognito-idp:AdminUpdateUserAttributes', `arn:aws:cognito-idp:eu-west-2:${kAccount}:userpool/eu-west-2_Pool`, false],
    [completion, 's3:GetObject', object('transcribe-output/korvel-1.json'), true],
    [completion, 's3:DeleteObject', object('transcribe-output/korvel-1.json'), true],
    [completion, 's3:PutObject', object('v1/alice/Talk.mp3.transcript'), true],
    [completion, 's3:PutObject', object('v1/alice/Talk.mp3'), false],
    [completion, 's3:PutObject', object('v1/alice/covers/Talk.mp3.png'), false],
    [completion, 's3:PutObject', object('transcribe-output/korvel-1.json'), false],
    [completion, 's3:DeleteObject', object('v1/alice/Talk.mp3'), false],
    [completion, 'transcribe:GetTranscriptionJob', transcribe('transcription-job', 'korvel-1'), true],
    [completion, 'transcribe:StartTranscriptionJob', transcribe('transcription-job', 'korvel-1'), false],
    [completion, 'transcribe:DeleteVocabulary', transcribe('vocabulary', 'korvel-1'), true],
    [completion, 'dynamodb:Query', () => `${table('audioKey')}/index/byJob`, true],
    [completion, 'dynamodb:UpdateItem', () => table('fileName'), true],
    [completion, 'dynamodb:PutItem', () => table('fileName'), false],
    [completion, 'dynamodb:DeleteItem', () => table('fileName'), false],
    [completion, 'dynamodb:UpdateItem', () => table('highlightId'), false],
  ];
  for (const [fn, action, resource, allowed] of permissions) {
    const shown = typeof resource === 'function' ? `the ${action.split(':')[1]} table` : resource.split(':').pop();
    test(`${fn.split(': ')[1]}: ${action} ${shown} is ${allowed ? 'allowed' : 'refused'}`, () => {
      const statements = statementsOfRole(template, roleOfFunction(fn), resolve);
      assert.equal(allows(statements, action, typeof resource === 'function' ? resource() : resource), allowed);
    });
  }

  test('the functions know the bucket, the tables, the output place and the language', () => {
    for (const description of [starter, completion]) {
      const variables = functionByDescription(description)[1].Properties.Environment.Variables;
      assert.deepEqual(resolve(variables), {
        BUCKET_NAME: 'korvel-library', BUCKET_REGION: 'eu-west-2', JOBS_TABLE: tableId('audioKey'), ITEMS_TABLE: tableId('fileName'),
        OUTPUT_PREFIX: 'transcribe-output/', LANGUAGE_CODE: 'en-US', VOCABULARY_WAIT_SECONDS: '600',
      }, description);
    }
    const [, jobs] = Object.entries(template.findResources('AWS::DynamoDB::Table')).find(([id]) => id === tableId('audioKey'));
    assert.deepEqual(jobs.Properties.GlobalSecondaryIndexes.map((i) => [i.IndexName, i.KeySchema]),
      [['byJob', [{ AttributeName: 'jobName', KeyType: 'HASH' }]]]);
  });

  test("Transcribe's leftovers in the bucket expire after a week", () => {
    const [, bucket] = onlyResource(template, 'AWS::S3::Bucket');
    const rule = bucket.Properties.LifecycleConfiguration.Rules.find((r) => r.Prefix === 'transcribe-output/');
    assert.equal(rule.ExpirationInDays, 7);
    assert.equal(rule.Status, 'Enabled');
  });
});

describe('analytics and outputs', () => {
  test('the Pinpoint application is made in us-east-1, where the app sends its events', () => {
    const [, app] = onlyResource(template, 'Custom::PinpointApplication');
    for (const phase of ['Create', 'Update', 'Delete']) {
      const call = JSON.parse(resolve(app.Properties[phase]));
      assert.equal(call.region, 'us-east-1', phase);
      assert.equal(call.service, 'Pinpoint', phase);
    }
  });

  test('the stack outputs every value deployment.json takes from it', () => {
    const outputs = template.toJSON().Outputs;
    assert.deepEqual(Object.keys(outputs).sort(), Object.keys(kOutputMembers).sort());
    const value = (name) => resolve(outputs[name].Value);
    // The bucket's regional name is korvel-library.s3.eu-west-2.amazonaws.com once deployed.
    assert.equal(value('BucketUrl'), `https://${onlyResource(template, 'AWS::S3::Bucket')[0]}.RegionalDomainName`);
    assert.equal(value('PinpointUrl'), 'https://pinpoint.us-east-1.amazonaws.com');
    assert.equal(value('CognitoIdpUrl'), 'https://cognito-idp.eu-west-2.amazonaws.com/');
    assert.equal(value('CognitoIdentityUrl'), 'https://cognito-identity.eu-west-2.amazonaws.com/');
    assert.equal(value('PinpointAppId'), pinpointApp);
  });
});
