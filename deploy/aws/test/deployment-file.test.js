// write-deployment: the stack's outputs and the Notion settings become the app's deployment.json,
// from a `cdk deploy --outputs-file` file or from CloudFormation's DescribeStacks (answered here
// by a loopback stand-in).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { deploymentFromOutputs, kMembers, writeDeploymentFile } from '../lib/deployment-file.js';
import { kOutputMembers } from '../lib/outputs.js';
import { kPackageRoot } from './support/synth.js';

const outputs = {
  UserPoolId: 'eu-west-2_AbC123xyz',
  AppClientId: 'abcdefghijklmnopqrstuvwxyz',
  IdentityPoolId: 'eu-west-2:0bfebfbf-199b-42ce-ab76-ef84ce78940b',
  CognitoIdpUrl: 'https://cognito-idp.eu-west-2.amazonaws.com/',
  CognitoIdentityUrl: 'https://cognito-identity.eu-west-2.amazonaws.com/',
  ApiUrl: 'https://abcdefghijklmnopqrstuvwxyz.appsync-api.eu-west-2.amazonaws.com/graphql',
  BucketUrl: 'https://korvel-library.s3.eu-west-2.amazonaws.com',
  PinpointUrl: 'https://pinpoint.us-east-1.amazonaws.com',
  PinpointAppId: '0123456789abcdef0123456789abcdef',
};
const notion = { clientId: 'notion-client', clientSecret: 'secret_notion_value', redirectUri: 'https://korvel.example/notion-link/' };
const secret = notion.clientSecret;
const options = ['--notion-client-id', notion.clientId, '--notion-redirect-uri', notion.redirectUri, '--feedback-email', 'feedback@korvel.example'];

let dir;
before(() => { dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-write-deployment-')); });
after(() => fs.rmSync(dir, { recursive: true, force: true }));

function writeDeployment(args, env = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(kPackageRoot, 'bin/write-deployment.js'), ...args], {
      cwd: dir, env: { PATH: process.env.PATH, HOME: dir, KORVEL_NOTION_CLIENT_SECRET: secret, ...env },
    });
    let output = '';
    child.stdout.on('data', (c) => { output += c; });
    child.stderr.on('data', (c) => { output += c; });
    child.on('exit', (status) => resolve({ status, output }));
  });
}

describe('deploymentFromOutputs', () => {
  test('fills every member of the settings file, in order', () => {
    const deployment = deploymentFromOutputs(outputs, { notion, feedbackEmail: 'feedback@korvel.example' });
    assert.deepEqual(Object.keys(deployment), kMembers);
    for (const [output, member] of Object.entries(kOutputMembers)) assert.equal(deployment[member], outputs[output]);
    assert.equal(deployment.notionApiUrl, 'https://api.notion.com');
    assert.equal(deployment.notionClientSecret, secret);
  });

  const refusals = [
    ['an output missing', { ...outputs, ApiUrl: undefined }, notion, /no output ApiUrl/],
    ['the Notion secret missing', outputs, { ...notion, clientSecret: '' }, /notionClientSecret/],
    ['the redirect URI missing', outputs, { ...notion, redirectUri: undefined }, /notionRedirectUri/],
    ['plain http', { ...outputs, ApiUrl: 'http://example.com/graphql' }, notion, /"apiUrl" must be an https URL/],
    ['a relative URL', outputs, { ...notion, redirectUri: '/notion-link/' }, /"notionRedirectUri" is not an absolute URL/],
    ['a pool id without region', { ...outputs, UserPoolId: 'AbC123xyz' }, notion, /"userPoolId" must be a region/],
  ];
  for (const [name, given, notionGiven, message] of refusals) {
    test(`refuses ${name}`, () => {
      assert.throws(() => deploymentFromOutputs(given, { notion: notionGiven, feedbackEmail: 'f@korvel.example' }), message);
    });
  }
});

describe('writeDeploymentFile', () => {
  test('follows no symbolic link planted where its temporary file could be, and leaves only the file', (t) => {
    const place = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-planted-'));
    t.after(() => fs.rmSync(place, { recursive: true, force: true }));
    const victim = path.join(place, 'victim');
    fs.writeFileSync(victim, 'not yours\n', { mode: 0o644 });
    // The name a writer deriving it from the file name and its process id would use.
    const planted = path.join(place, `.deployment.json.${process.pid}.tmp`);
    fs.symlinkSync(victim, planted);
    const file = path.join(place, 'deployment.json');
    writeDeploymentFile(file, { notionClientSecret: secret });
    assert.equal(fs.readFileSync(victim, 'utf8'), 'not yours\n');
    assert.equal(fs.statSync(victim).mode & 0o777, 0o644);
    assert.ok(fs.lstatSync(planted).isSymbolicLink() && fs.readlinkSync(planted) === victim, 'the planted link is left alone');
    assert.ok(fs.lstatSync(file).isFile());
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), { notionClientSecret: secret });
    assert.deepEqual(fs.readdirSync(place).sort(), [path.basename(planted), 'deployment.json', 'victim'].sort(), 'no temporary file is left');
  });
});

describe('the write-deployment command', () => {
  test('writes deployment.json from a cdk outputs file, owner-only, never printing the secret', async () => {
    const file = path.join(dir, 'cdk-outputs.json');
    fs.writeFileSync(file, JSON.stringify({ Korvel: outputs }));
    const { status, output } = await writeDeployment(['Korvel', '--outputs-file', file, ...options, '--out', 'mine.json']);
    assert.equal(status, 0, output);
    assert.ok(!output.includes(secret), 'the secret is not printed');
    const written = path.join(dir, 'mine.json');
    assert.equal(fs.statSync(written).mode & 0o777, 0o600);
    const deployment = JSON.parse(fs.readFileSync(written, 'utf8'));
    assert.equal(deployment.apiUrl, outputs.ApiUrl);
    assert.equal(deployment.feedbackEmail, 'feedback@korvel.example');
    assert.deepEqual(fs.readdirSync(dir).sort(), ['cdk-outputs.json', 'mine.json'], 'no temporary file is left');
  });

  test('refuses another stack of the outputs file and a missing secret, writing nothing', async () => {
    const file = path.join(dir, 'other-outputs.json');
    fs.writeFileSync(file, JSON.stringify({ Other: outputs }));
    const other = await writeDeployment(['Korvel', '--outputs-file', file, ...options, '--out', 'refused.json']);
    assert.equal(other.status, 2);
    assert.match(other.output, /has no outputs of the stack Korvel/);
    fs.writeFileSync(file, JSON.stringify({ Korvel: outputs }));
    const noSecret = await writeDeployment(['Korvel', '--outputs-file', file, ...options, '--out', 'refused.json'],
      { KORVEL_NOTION_CLIENT_SECRET: '' });
    assert.equal(noSecret.status, 2);
    assert.match(noSecret.output, /no value for notionClientSecret/);
    assert.ok(!fs.existsSync(path.join(dir, 'refused.json')));
  });

  test("reads the outputs with CloudFormation's DescribeStacks", async () => {
    const requests = [];
    const member = ([key, value]) => `<member><OutputKey>${key}</OutputKey><OutputValue>${value}</OutputValue></member>`;
    const server = http.createServer((req, res) => {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        requests.push({ body: new URLSearchParams(body), authorization: req.headers.authorization });
        res.setHeader('content-type', 'text/xml');
        res.end(`<DescribeStacksResponse xmlns="http://cloudformation.amazonaws.com/doc/2010-05-15/"><DescribeStacksResult><Stacks>
          <member><StackName>Korvel</StackName><StackStatus>UPDATE_COMPLETE</StackStatus><CreationTime>2026-01-01T00:00:00Z</CreationTime>
          <Outputs>${Object.entries(outputs).map(member).join('')}</Outputs></member>
          </Stacks></DescribeStacksResult></DescribeStacksResponse>`);
      });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const { status, output } = await writeDeployment(['Korvel', ...options, '--out', 'described.json'], {
        AWS_ENDPOINT_URL_CLOUDFORMATION: `http://127.0.0.1:${server.address().port}`,
        AWS_ACCESS_KEY_ID: 'AKIDEXAMPLE', AWS_SECRET_ACCESS_KEY: 'example-secret',
      });
      assert.equal(status, 0, output);
      assert.equal(requests.length, 1);
      assert.equal(requests[0].body.get('Action'), 'DescribeStacks');
      assert.equal(requests[0].body.get('StackName'), 'Korvel');
      assert.match(requests[0].authorization, /Credential=AKIDEXAMPLE\/\d{8}\/eu-west-2\/cloudformation\/aws4_request/);
      const deployment = JSON.parse(fs.readFileSync(path.join(dir, 'described.json'), 'utf8'));
      assert.equal(deployment.pinpointAppId, outputs.PinpointAppId);
    } finally {
      server.close();
    }
  });
});
