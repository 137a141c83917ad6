// `cdk synth` as a user runs it, offline: the CDK CLI from this package's lock file, every
// network route closed (a proxy that refuses, no AWS credentials or profile), no version check,
// no notices. It must bundle the Lambda resolver and pass CloudFormation's template validation.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { bundleDirectory, kPackageRoot } from './support/synth.js';

let outdir;
let run;

before(() => {
  outdir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-cdk-synth-'));
  const refused = 'http://127.0.0.1:9';
  const env = {
    PATH: process.env.PATH,
    HOME: outdir,
    CDK_DISABLE_VERSION_CHECK: '1',
    CDK_DISABLE_CLI_TELEMETRY: 'true',
    HTTP_PROXY: refused, HTTPS_PROXY: refused, http_proxy: refused, https_proxy: refused, NO_PROXY: '',
    AWS_CONFIG_FILE: path.join(outdir, 'no-config'),
    AWS_SHARED_CREDENTIALS_FILE: path.join(outdir, 'no-credentials'),
    AWS_EC2_METADATA_DISABLED: 'true',
  };
  run = spawnSync(process.execPath, [path.join(kPackageRoot, 'node_modules/aws-cdk/bin/cdk'), 'synth', '--no-notices',
    '--no-version-reporting', '--no-lookups', '--quiet', '--output', outdir], {
    cwd: kPackageRoot, env, encoding: 'utf8', timeout: 170_000,
  });
});
after(() => fs.rmSync(outdir, { recursive: true, force: true }));

test('cdk synth succeeds offline and writes the Korvel template', () => {
  assert.equal(run.status, 0, `cdk synth failed:\n${run.stdout}\n${run.stderr}`);
  const template = JSON.parse(fs.readFileSync(path.join(outdir, 'Korvel.template.json'), 'utf8'));
  assert.ok(Object.values(template.Resources).some((r) => r.Type === 'AWS::AppSync::GraphQLApi'));
});

test("CloudFormation's template validation finds no error", () => {
  const report = JSON.parse(fs.readFileSync(path.join(outdir, 'validation-report.json'), 'utf8'));
  const problems = (report.pluginReports ?? []).flatMap((p) => p.violations ?? [])
    .filter((v) => ['error', 'fatal'].includes(v.severity));
  assert.deepEqual(problems, []);
});

test('the resolver bundle carries its handler, the canvas module and the PDF fonts', () => {
  const template = JSON.parse(fs.readFileSync(path.join(outdir, 'Korvel.template.json'), 'utf8'));
  const bundle = bundleDirectory(outdir, template, 'Korvel library API');
  const code = fs.readFileSync(path.join(bundle, 'index.mjs'), 'utf8');
  assert.match(code, /export\s*\{[^}]*handler/);
  assert.ok(fs.existsSync(path.join(bundle, 'node_modules/@napi-rs/canvas/package.json')));
  assert.ok(fs.readdirSync(path.join(bundle, 'node_modules/@napi-rs/canvas-linux-x64-gnu')).some((f) => f.endsWith('.node')));
  assert.ok(fs.existsSync(path.join(bundle, 'standard_fonts/FoxitSerif.pfb')));
});

test("each of Korvel's other functions is one bundle exporting its handler", async () => {
  const template = JSON.parse(fs.readFileSync(path.join(outdir, 'Korvel.template.json'), 'utf8'));
  const others = Object.values(template.Resources)
    .filter((r) => r.Type === 'AWS::Lambda::Function' && /^Korvel /.test(r.Properties.Description ?? '') && !r.Properties.Description.startsWith('Korvel library API'));
  assert.ok(others.length >= 1);
  for (const f of others) {
    const bundle = bundleDirectory(outdir, template, f.Properties.Description);
    const exported = await import(pathToFileURL(path.join(bundle, 'index.mjs')));
    assert.equal(typeof exported.handler, 'function', f.Properties.Description);
  }
});
