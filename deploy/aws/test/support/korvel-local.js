// korvel-local for the resolver's tests: free ports on 127.0.0.1, a temporary data directory
// with the demo library, and signed-in users with their tokens and identity-pool credentials,
// obtained as the official clients obtain them (SRP with amazon-cognito-identity-js,
// GetId/GetCredentialsForIdentity).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CognitoIdentityClient, GetCredentialsForIdentityCommand, GetIdCommand } from '@aws-sdk/client-cognito-identity';
import cognitoJs from 'amazon-cognito-identity-js';

const { AuthenticationDetails, CognitoUser, CognitoUserPool } = cognitoJs;

function memoryStorage() {
  const items = new Map();
  return {
    setItem: (k, v) => items.set(k, String(v)),
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    removeItem: (k) => items.delete(k),
    clear: () => items.clear(),
  };
}

const callback = (fn) => new Promise((resolve, reject) => fn((error, value) => (error ? reject(error) : resolve(value))));

export async function startKorvelLocal(binary, demoEmail) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-local-cloud-'));
  const child = spawn(binary, ['--data', dataDir, '--port', '0', '--seed-demo', demoEmail], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stderr.on('data', (c) => { output += c; });
  const deploymentFile = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`korvel-local not ready:\n${output}`)), 60_000);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`korvel-local exited with ${code}:\n${output}`)); });
    child.stdout.on('data', (c) => {
      output += c;
      const match = /^korvel-local ready: (.+)$/m.exec(output);
      if (match) { clearTimeout(timer); resolve(match[1].trim()); }
    });
  });
  const deployment = JSON.parse(fs.readFileSync(deploymentFile, 'utf8'));
  const region = deployment.userPoolId.split('_')[0];
  const pool = () => new CognitoUserPool({
    UserPoolId: deployment.userPoolId, ClientId: deployment.appClientId, endpoint: deployment.cognitoIdpUrl, Storage: memoryStorage(),
  });

  async function credentialsFor(idToken) {
    const identity = new CognitoIdentityClient({
      region, endpoint: deployment.cognitoIdentityUrl, credentials: { accessKeyId: 'unused', secretAccessKey: 'unused' },
    });
    const logins = { [`cognito-idp.${region}.amazonaws.com/${deployment.userPoolId}`]: idToken };
    try {
      const { IdentityId } = await identity.send(new GetIdCommand({ IdentityPoolId: deployment.identityPoolId, Logins: logins }));
      const { Credentials } = await identity.send(new GetCredentialsForIdentityCommand({ IdentityId, Logins: logins }));
      return { accessKeyId: Credentials.AccessKeyId, secretAccessKey: Credentials.SecretKey, sessionToken: Credentials.SessionToken };
    } finally {
      identity.destroy();
    }
  }

  // { email, sub, username, accessToken, credentials } of a signed-in user.
  async function signIn(email, password) {
    const userPool = pool();
    const user = new CognitoUser({ Username: email, Pool: userPool, Storage: memoryStorage() });
    const session = await new Promise((resolve, reject) => {
      user.authenticateUser(new AuthenticationDetails({ Username: email, Password: password }), { onSuccess: resolve, onFailure: reject });
    });
    const id = session.getIdToken();
    return {
      email,
      sub: id.decodePayload().sub,
      username: id.decodePayload()['cognito:username'],
      accessToken: session.getAccessToken().getJwtToken(),
      credentials: await credentialsFor(id.getJwtToken()),
    };
  }

  return {
    deployment,
    dataDir,
    async demoUser() {
      const { email, password } = JSON.parse(fs.readFileSync(path.join(dataDir, 'demo-account.json'), 'utf8'));
      return signIn(email, password);
    },
    async newUser(email) {
      const password = 'Corr3ctHorse9';
      const userPool = pool();
      await callback((cb) => userPool.signUp(email, password, [], null, cb));
      const mails = fs.readFileSync(path.join(dataDir, 'outbox.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
      const code = mails.filter((m) => m.to === email && m.kind === 'confirm_sign_up').pop().code;
      const user = new CognitoUser({ Username: email, Pool: userPool, Storage: memoryStorage() });
      await callback((cb) => user.confirmRegistration(code, true, cb));
      return signIn(email, password);
    },
    // POST /graphql of korvel-local's own library API as the app sends it.
    async graphql(user, query, variables) {
      const answer = await fetch(deployment.apiUrl, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: user.accessToken },
        body: JSON.stringify({ query, variables }),
      });
      return answer.json();
    },
    stop() {
      return new Promise((resolve) => {
        const done = () => { fs.rmSync(dataDir, { recursive: true, force: true }); resolve(); };
        if (child.exitCode !== null) return done();
        const timer = setTimeout(() => child.kill('SIGKILL'), 15_000);
        child.removeAllListeners('exit');
        child.on('exit', () => { clearTimeout(timer); done(); });
        child.kill('SIGTERM');
      });
    },
  };
}
