// A korvel-local with a signed-in user of its library API, for the GraphQL conformance
// scripts: the user signs up, confirms and signs in with amazon-cognito-identity-js, and
// post() sends a GraphQL request with the access token, as the app does.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { AuthenticationDetails, CognitoUser, CognitoUserPool } = require('amazon-cognito-identity-js');
const { startKorvelLocal, memoryStorage } = require('../local/korvel_local');

const call = (fn) => new Promise((resolve, reject) => fn((err, result) => (err ? reject(err) : resolve(result))));

async function signedInUser(local, email, password = 'Corr3ctHorse') {
	const { deployment } = local;
	const storage = memoryStorage();
	const pool = new CognitoUserPool({
		UserPoolId: deployment.userPoolId,
		ClientId: deployment.appClientId,
		endpoint: deployment.cognitoIdpUrl,
		Storage: storage,
	});
	await call((cb) => pool.signUp(email, password, [], null, cb));
	const user = new CognitoUser({ Username: email, Pool: pool, Storage: storage });
	await call((cb) => user.confirmRegistration(local.latestCode(email, 'confirm_sign_up'), true, cb));
	const session = await new Promise((resolve, reject) => {
		user.authenticateUser(new AuthenticationDetails({ Username: email, Password: password }), {
			onSuccess: resolve,
			onFailure: reject,
		});
	});
	return { sub: session.getIdToken().decodePayload().sub, accessToken: session.getAccessToken().getJwtToken() };
}

// The demo account of --seed-demo, signed in: { sub, accessToken }.
async function demoUser(local) {
	const account = JSON.parse(fs.readFileSync(path.join(local.dataDir, 'demo-account.json'), 'utf8'));
	const pool = new CognitoUserPool({
		UserPoolId: local.deployment.userPoolId,
		ClientId: local.deployment.appClientId,
		endpoint: local.deployment.cognitoIdpUrl,
		Storage: memoryStorage(),
	});
	const user = new CognitoUser({ Username: account.email, Pool: pool, Storage: memoryStorage() });
	const session = await new Promise((resolve, reject) => {
		user.authenticateUser(new AuthenticationDetails({ Username: account.email, Password: account.password }), {
			onSuccess: resolve,
			onFailure: reject,
		});
	});
	return { sub: session.getIdToken().decodePayload().sub, accessToken: session.getAccessToken().getJwtToken() };
}

// { local, user, post(query, variables, operationName) -> { status, text, body } }: a new
// user with an empty library, or with demo = true the demo account and its three items.
async function startLibrarySession(binary, email, { demo = false } = {}) {
	const local = await startKorvelLocal(binary, demo ? ['--seed-demo', email] : []);
	try {
		const user = demo ? await demoUser(local) : await signedInUser(local, email);
		const post = async (query, variables, operationName) => {
			const response = await fetch(local.deployment.apiUrl, {
				method: 'POST',
				headers: { 'Content-Type': 'application/json', Authorization: user.accessToken },
				body: JSON.stringify({ query, variables, operationName }),
			});
			const text = await response.text();
			return { status: response.status, text, body: JSON.parse(text) };
		};
		return { local, user, post };
	} catch (error) {
		await local.stop();
		throw error;
	}
}

module.exports = { startLibrarySession };
