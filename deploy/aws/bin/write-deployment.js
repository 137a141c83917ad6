#!/usr/bin/env node
// write-deployment STACK [options]: the app's deployment.json from a deployed Korvel stack.
//
//   --notion-client-id ID       the Notion integration's OAuth client id
//   --notion-redirect-uri URL   its redirect URI (https://<your site>/notion-link/)
//   --feedback-email ADDRESS    where in-app feedback goes
//   --notion-api-url URL        default https://api.notion.com
//   --outputs-file FILE         read the outputs `cdk deploy --outputs-file FILE` wrote instead of
//                               asking CloudFormation
//   --region REGION             the stack's region (default eu-west-2)
//   --out FILE                  default ./deployment.json
//
// The Notion client secret is read from the environment variable KORVEL_NOTION_CLIENT_SECRET,
// never from the command line.
import { parseArgs } from 'node:util';
import {
  DeploymentFileError, deploymentFromOutputs, outputsFromCloudFormation, outputsFromFile, writeDeploymentFile,
} from '../lib/deployment-file.js';

const usage = 'usage: write-deployment STACK --notion-client-id ID --notion-redirect-uri URL --feedback-email ADDRESS'
  + ' [--notion-api-url URL] [--outputs-file FILE] [--region REGION] [--out FILE]'
  + ' (the Notion client secret comes from KORVEL_NOTION_CLIENT_SECRET)';

async function main() {
  let parsed;
  try {
    parsed = parseArgs({
      allowPositionals: true,
      options: {
        'notion-client-id': { type: 'string' },
        'notion-redirect-uri': { type: 'string' },
        'notion-api-url': { type: 'string' },
        'feedback-email': { type: 'string' },
        'outputs-file': { type: 'string' },
        region: { type: 'string', default: 'eu-west-2' },
        out: { type: 'string', default: 'deployment.json' },
      },
    });
  } catch (error) {
    throw new DeploymentFileError(`${error.message}\n${usage}`);
  }
  const { values, positionals } = parsed;
  if (positionals.length !== 1) throw new DeploymentFileError(usage);
  const [stackName] = positionals;

  let outputs;
  if (values['outputs-file']) {
    outputs = outputsFromFile(values['outputs-file'], stackName);
  } else {
    const { CloudFormationClient } = await import('@aws-sdk/client-cloudformation');
    const client = new CloudFormationClient({ region: values.region });
    try {
      outputs = await outputsFromCloudFormation(client, stackName);
    } finally {
      client.destroy();
    }
  }
  const deployment = deploymentFromOutputs(outputs, {
    notion: {
      clientId: values['notion-client-id'],
      clientSecret: process.env.KORVEL_NOTION_CLIENT_SECRET,
      redirectUri: values['notion-redirect-uri'],
      apiUrl: values['notion-api-url'],
    },
    feedbackEmail: values['feedback-email'],
  });
  writeDeploymentFile(values.out, deployment);
  console.log(`write-deployment: wrote ${values.out} for the stack ${stackName}`);
}

main().catch((error) => {
  const known = error instanceof DeploymentFileError;
  console.error(`write-deployment: ${known ? error.message : `${error.name}: ${error.message}`}`);
  process.exit(known ? 2 : 1);
});
