#!/usr/bin/env node
// The CDK app: one stack, "Korvel" unless -c stackName=... names another, in eu-west-2.
import { App } from 'aws-cdk-lib';
import { KorvelStack, kRegion } from '../lib/korvel-stack.js';

const app = new App();
const stackName = app.node.tryGetContext('stackName') ?? 'Korvel';
new KorvelStack(app, stackName, {
  env: { account: process.env.CDK_DEFAULT_ACCOUNT, region: kRegion },
});
