#!/usr/bin/env node
// amazon-cognito-identity-js, unmodified but for the endpoint, against korvel-local: sign-up,
// confirmation with the mailed code, SRP sign-in, refresh, attributes, password reset and
// global sign-out, each as the official client performs it.
//
// Usage: node cognito_identity_js.js PATH/TO/korvel-local
'use strict';

const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const {
	AuthenticationDetails,
	CognitoUser,
	CognitoUserAttribute,
	CognitoUserPool,
} = require('amazon-cognito-identity-js');
const { startKorvelLocal, memoryStorage } = require('./korvel_local');

const binary = process.argv[2];
const email = 'js.reader@example.com';
const password = 'Corr3ctHorse';
let local;
let pool;
let storage;

// The client's callback styles, as promises.
const call = (fn) => new Promise((resolve, reject) => fn((err, result) => (err ? reject(err) : resolve(result))));
function signIn(user, pass) {
	return new Promise((resolve, reject) => {
		user.authenticateUser(new AuthenticationDetails({ Username: email, Password: pass }), {
			onSuccess: resolve,
			onFailure: reject,
		});
	});
}
const newUser = () => new CognitoUser({ Username: email, Pool: pool, Storage: storage });

before(async () => {
	assert.ok(binary, 'usage: node cognito_identity_js.js PATH/TO/korvel-local');
	local = await startKorvelLocal(binary);
	storage = memoryStorage();
	pool = new CognitoUserPool({
		UserPoolId: local.deployment.userPoolId,
		ClientId: local.deployment.appClientId,
		endpoint: local.deployment.cognitoIdpUrl,
		Storage: storage,
	});
});

after(async () => {
	assert.equal(await local.stop(), 0);
});

test('sign-up, then confirmation with the mailed code', async () => {
	const attributes = [new CognitoUserAttribute({ Name: 'preferred_username', Value: 'Jay' })];
	const result = await call((cb) => pool.signUp(email, password, attributes, null, cb));
	assert.equal(result.userConfirmed, false);
	assert.match(result.userSub, /^[0-9a-f-]{36}$/);
	assert.equal(result.codeDeliveryDetails.DeliveryMedium, 'EMAIL');

	await assert.rejects(call((cb) => pool.signUp(email, password, [], null, cb)), { code: 'UsernameExistsException' });
	await assert.rejects(call((cb) => newUser().confirmRegistration('000000x', true, cb)), { code: 'CodeMismatchException' });
	const code = local.latestCode(email, 'confirm_sign_up');
	assert.equal(await call((cb) => newUser().confirmRegistration(code, true, cb)), 'SUCCESS');
});

test('SRP sign-in stores a valid session under the e-mail address', async () => {
	await assert.rejects(signIn(newUser(), 'Wr0ngPassword'), {
		code: 'NotAuthorizedException',
		message: 'Incorrect username or password.',
	});
	const session = await signIn(newUser(), password);
	assert.ok(session.isValid());
	const id = session.getIdToken().decodePayload();
	assert.equal(id.email, email);
	assert.equal(id.preferred_username, 'Jay');
	assert.equal(id.email_verified, true);
	assert.equal(id['cognito:username'], email);
	const prefix = `CognitoIdentityServiceProvider.${local.deployment.appClientId}`;
	assert.equal(storage.getItem(`${prefix}.LastAuthUser`), email);
	for (const key of ['idToken', 'accessToken', 'refreshToken', 'clockDrift']) {
		assert.ok(storage.getItem(`${prefix}.${email}.${key}`), key);
	}
	// A new handle finds the session in storage, as the app does at start-up.
	const restored = await call((cb) => pool.getCurrentUser().getSession(cb));
	assert.ok(restored.isValid());
});

test('refreshSession gets new ID and access tokens and keeps the refresh token', async () => {
	const user = pool.getCurrentUser();
	const session = await call((cb) => user.getSession(cb));
	const refreshed = await call((cb) => user.refreshSession(session.getRefreshToken(), cb));
	assert.ok(refreshed.isValid());
	assert.notEqual(refreshed.getAccessToken().decodePayload().jti, session.getAccessToken().decodePayload().jti);
	assert.equal(refreshed.getRefreshToken().getToken(), session.getRefreshToken().getToken());
	assert.equal(refreshed.getIdToken().decodePayload().auth_time, session.getIdToken().decodePayload().auth_time);
});

test('updateAttributes stores custom:notion_auth and an empty value removes it', async () => {
	const user = pool.getCurrentUser();
	await call((cb) => user.getSession(cb));
	const grant = JSON.stringify({ access_token: 'secret_abc', bot_id: 'bot', owner: { type: 'user' } });
	const update = (value) => call((cb) => user.updateAttributes([new CognitoUserAttribute({ Name: 'custom:notion_auth', Value: value })], cb));
	assert.equal(await update(grant), 'SUCCESS');
	let attributes = await call((cb) => user.getUserAttributes(cb));
	assert.equal(attributes.find((a) => a.getName() === 'custom:notion_auth').getValue(), grant);
	assert.equal(attributes.find((a) => a.getName() === 'email_verified').getValue(), 'true');
	assert.ok(attributes.find((a) => a.getName() === 'sub'));

	assert.equal(await update(''), 'SUCCESS');
	attributes = await call((cb) => user.getUserAttributes(cb));
	assert.equal(attributes.find((a) => a.getName() === 'custom:notion_auth'), undefined);
	await assert.rejects(
		call((cb) => user.updateAttributes([new CognitoUserAttribute({ Name: 'custom:storage_used_bytes', Value: '1' })], cb)),
		{ code: 'NotAuthorizedException' });
});

test('forgotPassword and confirmPassword set a new password', async () => {
	const user = newUser();
	await new Promise((resolve, reject) => user.forgotPassword({ onSuccess: resolve, onFailure: reject }));
	const code = local.latestCode(email, 'forgot_password');
	const newPassword = 'N3wHorseStaple';
	await new Promise((resolve, reject) => user.confirmPassword(code, newPassword, { onSuccess: resolve, onFailure: reject }));
	await assert.rejects(signIn(newUser(), password), { code: 'NotAuthorizedException' });
	assert.ok((await signIn(newUser(), newPassword)).isValid());
});

test('globalSignOut ends the session everywhere', async () => {
	const user = pool.getCurrentUser();
	const session = await call((cb) => user.getSession(cb));
	await new Promise((resolve, reject) => user.globalSignOut({ onSuccess: resolve, onFailure: reject }));
	// A handle that still holds the old session: its access token no longer works.
	const other = new CognitoUser({ Username: email, Pool: pool, Storage: memoryStorage() });
	other.setSignInUserSession(session);
	await assert.rejects(call((cb) => other.getUserAttributes(cb)), {
		code: 'NotAuthorizedException',
		message: 'Access Token has been revoked',
	});
	assert.equal(pool.getCurrentUser(), null); // the client forgot the stored session
});
