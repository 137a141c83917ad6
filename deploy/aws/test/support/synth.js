// The Korvel stack synthesised in this process, offline: no account, no lookups. Bundling the
// Lambda code is skipped unless asked for (it takes seconds); the output directory lies inside
// this package so that a bundle finds the package's node_modules when a test imports it.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { App } from 'aws-cdk-lib';
import { Template } from 'aws-cdk-lib/assertions';
import { KorvelStack, kRegion } from '../../lib/korvel-stack.js';

export const kPackageRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export function synthesize({ bundle = false } = {}) {
  const base = path.join(kPackageRoot, '.test-out');
  fs.mkdirSync(base, { recursive: true });
  const outdir = fs.mkdtempSync(path.join(base, 'synth-'));
  const context = bundle ? {} : { 'aws:cdk:bundling-stacks': [] };
  // The CLI synth test runs CloudFormation's template validation; here it would only cost time.
  const app = new App({ outdir, context, builtinCloudFormationValidation: false });
  const stack = new KorvelStack(app, 'Korvel', { env: { region: kRegion } });
  const assembly = app.synth();
  return {
    stack,
    template: Template.fromStack(stack),
    outdir,
    assembly,
    remove: () => fs.rmSync(outdir, { recursive: true, force: true }),
  };
}

// The only resource of a type: [logicalId, resource].
export function onlyResource(template, type) {
  const found = Object.entries(template.findResources(type));
  if (found.length !== 1) throw new Error(`expected one ${type}, found ${found.length}`);
  return found[0];
}

// The directory of the bundle a function of the synthesised template (its JSON) runs, found by
// the start of the function's description: the asset directory its code's S3 key names.
export function bundleDirectory(outdir, templateJson, description) {
  const functions = Object.values(templateJson.Resources)
    .filter((r) => r.Type === 'AWS::Lambda::Function' && r.Properties.Description?.startsWith(description));
  if (functions.length !== 1) throw new Error(`expected one function "${description}...", found ${functions.length}`);
  const hash = functions[0].Properties.Code.S3Key.replace(/\.zip$/, '');
  return path.join(outdir, `asset.${hash}`);
}
