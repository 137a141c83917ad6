// The app's deployment settings (deployment.json) from the stack's outputs and the Notion
// integration's settings, which no stack can create.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { kOutputMembers } from './outputs.js';

export const kNotionApiUrl = 'https://api.notion.com';

// Member order as the app's settings table lists them.
export const kMembers = [
  'userPoolId', 'appClientId', 'identityPoolId', 'cognitoIdpUrl', 'cognitoIdentityUrl', 'apiUrl', 'bucketUrl',
  'pinpointUrl', 'pinpointAppId', 'notionApiUrl', 'notionClientId', 'notionClientSecret', 'notionRedirectUri',
  'feedbackEmail',
];
const kUrlMembers = ['cognitoIdpUrl', 'cognitoIdentityUrl', 'apiUrl', 'bucketUrl', 'pinpointUrl', 'notionApiUrl', 'notionRedirectUri'];

export class DeploymentFileError extends Error {}

function checkUrl(member, text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    throw new DeploymentFileError(`"${member}" is not an absolute URL: ${text}`);
  }
  if (url.protocol !== 'https:') throw new DeploymentFileError(`"${member}" must be an https URL: ${text}`);
}

// outputs: output name -> value (as CloudFormation or `cdk deploy --outputs-file` gives them);
// notion: { clientId, clientSecret, redirectUri, apiUrl? }; feedbackEmail: text.
export function deploymentFromOutputs(outputs, { notion = {}, feedbackEmail } = {}) {
  const missing = Object.keys(kOutputMembers).filter((name) => !outputs[name]);
  if (missing.length) throw new DeploymentFileError(`the stack has no output ${missing.join(', ')}: is it a Korvel stack?`);
  const values = Object.fromEntries(Object.entries(kOutputMembers).map(([name, member]) => [member, outputs[name]]));
  Object.assign(values, {
    notionApiUrl: notion.apiUrl || kNotionApiUrl,
    notionClientId: notion.clientId,
    notionClientSecret: notion.clientSecret,
    notionRedirectUri: notion.redirectUri,
    feedbackEmail,
  });
  const absent = kMembers.filter((member) => typeof values[member] !== 'string' || !values[member].trim());
  if (absent.length) throw new DeploymentFileError(`no value for ${absent.join(', ')}`);
  if (!/^[\w-]+_[0-9A-Za-z]+$/.test(values.userPoolId)) {
    throw new DeploymentFileError(`"userPoolId" must be a region, "_" and a pool name: ${values.userPoolId}`);
  }
  for (const member of kUrlMembers) checkUrl(member, values[member]);
  return Object.fromEntries(kMembers.map((member) => [member, values[member]]));
}

// Writes the file readable by its owner only (it holds the Notion client secret), replacing
// any earlier one whole. The temporary file beside it has a random name and is created
// exclusively (O_CREAT | O_EXCL, which also refuses a symbolic link planted at that name) and
// owner-only from its first byte, so nobody else can have it opened or point it elsewhere.
export function writeDeploymentFile(file, deployment) {
  const directory = path.dirname(path.resolve(file));
  const text = `${JSON.stringify(deployment, null, 2)}\n`;
  let temporary;
  let fd;
  for (let attempt = 0; fd === undefined; attempt += 1) {
    temporary = path.join(directory, `.${path.basename(file)}.${crypto.randomBytes(12).toString('hex')}.tmp`);
    try {
      fd = fs.openSync(temporary, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL
        | (fs.constants.O_NOFOLLOW ?? 0), 0o600);
    } catch (error) {
      if (error.code !== 'EEXIST' || attempt >= 8) throw error;
    }
  }
  try {
    fs.fchmodSync(fd, 0o600); // whatever the umask
    fs.writeFileSync(fd, text);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = undefined;
    fs.renameSync(temporary, file);
  } catch (error) {
    if (fd !== undefined) fs.closeSync(fd);
    fs.rmSync(temporary, { force: true });
    throw error;
  }
}

// The outputs of stackName from a `cdk deploy --outputs-file` file.
export function outputsFromFile(file, stackName) {
  const all = JSON.parse(fs.readFileSync(file, 'utf8'));
  if (!all[stackName]) throw new DeploymentFileError(`${file} has no outputs of the stack ${stackName}`);
  return all[stackName];
}

// The outputs of stackName from CloudFormation (DescribeStacks).
export async function outputsFromCloudFormation(client, stackName) {
  const { DescribeStacksCommand } = await import('@aws-sdk/client-cloudformation');
  const { Stacks } = await client.send(new DescribeStacksCommand({ StackName: stackName }));
  const stack = Stacks?.[0];
  if (!stack) throw new DeploymentFileError(`there is no stack ${stackName}`);
  if (!/_COMPLETE$/.test(stack.StackStatus) || /ROLLBACK|DELETE/.test(stack.StackStatus)) {
    throw new DeploymentFileError(`the stack ${stackName} is ${stack.StackStatus}, not deployed`);
  }
  return Object.fromEntries((stack.Outputs ?? []).map((o) => [o.OutputKey, o.OutputValue]));
}
