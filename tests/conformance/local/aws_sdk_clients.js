#!/usr/bin/env node
// The AWS SDK for JavaScript v3 Cognito clients against korvel-local with nothing but an
// endpoint override (and dummy static credentials, which these operations never use): the
// error shape of SignUp and of a wrong SRP password proof, a successful SRP sign-in, and
// GetId / GetCredentialsForIdentity for a guest and for the signed-in user.
//
// Usage: node aws_sdk_clients.js PATH/TO/korvel-local
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { test, before, after } = require('node:test');
const {
	CognitoIdentityProviderClient,
	ConfirmSignUpCommand,
	GetUserCommand,
	InitiateAuthCommand,
	RespondToAuthChallengeCommand,
	SignUpCommand,
} = require('@aws-sdk/client-cognito-identity-provider');
const {
	CognitoIdentityClient,
	GetCredentialsForIdentityCommand,
	GetIdCommand,
} = require('@aws-sdk/client-cognito-identity');
const { AuthenticationHelper, DateHelper } = require('amazon-cognito-identity-js');
const BigInteger = require('amazon-cognito-identity-js/lib/BigInteger').default;
const { startKorvelLocal } = require('./korvel_local');

const binary = process.argv[2];
const email = 'sdk.reader@example.com';
const password = 'Corr3ctHorse';
const dummyCredentials = { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'not-used-by-these-calls' };
let local;
let idp;
let identity;
let idToken;

// USER_SRP_AUTH through the SDK; the proof is computed with the JavaScript client's helper.
async function srpSignIn(username, pass) {
	const { appClientId, userPoolId } = local.deployment;
	const helper = new AuthenticationHelper(userPoolId.split('_')[1]);
	const largeA = await new Promise((resolve, reject) => helper.getLargeAValue((e, a) => (e ? reject(e) : resolve(a))));
	const started = await idp.send(new InitiateAuthCommand({
		AuthFlow: 'USER_SRP_AUTH',
		ClientId: appClientId,
		AuthParameters: { USERNAME: username, SRP_A: largeA.toString(16) },
	}));
	assert.equal(started.ChallengeName, 'PASSWORD_VERIFIER');
	const c = started.ChallengeParameters;
	const key = await new Promise((resolve, reject) => helper.getPasswordAuthenticationKey(
		c.USER_ID_FOR_SRP, pass, new BigInteger(c.SRP_B, 16), new BigInteger(c.SALT, 16),
		(e, k) => (e ? reject(e) : resolve(k))));
	const timestamp = new DateHelper().getNowString();
	const signature = crypto.createHmac('sha256', Buffer.from(key))
		.update(Buffer.concat([Buffer.from(userPoolId.split('_')[1]), Buffer.from(c.USER_ID_FOR_SRP),
			Buffer.from(c.SECRET_BLOCK, 'base64'), Buffer.from(timestamp)]))
		.digest('base64');
	return idp.send(new RespondToAuthChallengeCommand({
		ChallengeName: 'PASSWORD_VERIFIER',
		ClientId: appClientId,
		ChallengeResponses: {
			USERNAME: c.USER_ID_FOR_SRP,
			PASSWORD_CLAIM_SECRET_BLOCK: c.SECRET_BLOCK,
			TIMESTAMP: timestamp,
			PASSWORD_CLAIM_SIGNATURE: signature,
		},
	}));
}

before(async () => {
	assert.ok(binary, 'usage: node aws_sdk_clients.js PATH/TO/korvel-local');
	local = await startKorvelLocal(binary);
	const region = local.deployment.userPoolId.split('_')[0];
	idp = new CognitoIdentityProviderClient({ region, endpoint: local.deployment.cognitoIdpUrl, credentials: dummyCredentials });
	identity = new CognitoIdentityClient({ region, endpoint: local.deployment.cognitoIdentityUrl, credentials: dummyCredentials });
});

after(async () => {
	idp.destroy();
	identity.destroy();
	assert.equal(await local.stop(), 0);
});

test('SignUp answers, and its errors arrive as modelled exceptions', async () => {
	const signUp = (pass) => idp.send(new SignUpCommand({
		ClientId: local.deployment.appClientId,
		Username: email,
		Password: pass,
		UserAttributes: [{ Name: 'preferred_username', Value: 'Sam' }],
	}));
	await assert.rejects(signUp('short'), (err) => {
		assert.equal(err.name, 'InvalidPasswordException');
		assert.equal(err.$fault, 'client');
		assert.equal(err.$metadata.httpStatusCode, 400);
		assert.match(err.message, /^Password did not conform with policy: /);
		return true;
	});
	const answer = await signUp(password);
	assert.equal(answer.UserConfirmed, false);
	assert.match(answer.UserSub, /^[0-9a-f-]{36}$/);
	assert.equal(answer.CodeDeliveryDetails.DeliveryMedium, 'EMAIL');
	await assert.rejects(signUp(password), { name: 'UsernameExistsException' });
	await idp.send(new ConfirmSignUpCommand({
		ClientId: local.deployment.appClientId,
		Username: email,
		ConfirmationCode: local.latestCode(email, 'confirm_sign_up'),
	}));
});

test('a wrong password proof is a NotAuthorizedException', async () => {
	await assert.rejects(srpSignIn(email, 'Wr0ngPassword'), (err) => {
		assert.equal(err.name, 'NotAuthorizedException');
		assert.equal(err.message, 'Incorrect username or password.');
		assert.equal(err.$metadata.httpStatusCode, 400);
		return true;
	});
	await assert.rejects(srpSignIn('nobody@example.com', password), { name: 'UserNotFoundException' });
});

test('the right proof gives tokens that GetUser accepts', async () => {
	const answer = await srpSignIn(email, password);
	const result = answer.AuthenticationResult;
	assert.equal(result.TokenType, 'Bearer');
	assert.equal(result.ExpiresIn, 3600);
	assert.ok(result.RefreshToken);
	idToken = result.IdToken;
	const user = await idp.send(new GetUserCommand({ AccessToken: result.AccessToken }));
	assert.equal(user.Username, email);
	const attributes = Object.fromEntries(user.UserAttributes.map((a) => [a.Name, a.Value]));
	assert.equal(attributes.preferred_username, 'Sam');
	assert.equal(attributes.email_verified, 'true');
});

test('GetId and GetCredentialsForIdentity for a guest', async () => {
	const { IdentityId } = await identity.send(new GetIdCommand({ IdentityPoolId: local.deployment.identityPoolId }));
	assert.match(IdentityId, /^eu-west-2:[0-9a-f-]{36}$/);
	const answer = await identity.send(new GetCredentialsForIdentityCommand({ IdentityId }));
	assert.equal(answer.IdentityId, IdentityId);
	assert.match(answer.Credentials.AccessKeyId, /^ASIA/);
	assert.ok(answer.Credentials.SecretKey && answer.Credentials.SessionToken);
	assert.ok(answer.Credentials.Expiration instanceof Date);
	const left = answer.Credentials.Expiration.getTime() - Date.now();
	assert.ok(left > 3500e3 && left <= 3600e3, String(left));
});

test('GetId and GetCredentialsForIdentity for the signed-in user', async () => {
	assert.ok(idToken, 'needs the sign-in above');
	const provider = `cognito-idp.eu-west-2.amazonaws.com/${local.deployment.userPoolId}`;
	const Logins = { [provider]: idToken };
	const first = await identity.send(new GetIdCommand({ IdentityPoolId: local.deployment.identityPoolId, Logins }));
	const second = await identity.send(new GetIdCommand({ IdentityPoolId: local.deployment.identityPoolId, Logins }));
	assert.equal(second.IdentityId, first.IdentityId);
	const answer = await identity.send(new GetCredentialsForIdentityCommand({ IdentityId: first.IdentityId, Logins }));
	assert.match(answer.Credentials.AccessKeyId, /^ASIA/);
	await assert.rejects(identity.send(new GetCredentialsForIdentityCommand({ IdentityId: first.IdentityId })), {
		name: 'NotAuthorizedException',
		message: /^Logins don't match/,
	});
	await assert.rejects(identity.send(new GetIdCommand({
		IdentityPoolId: local.deployment.identityPoolId,
		Logins: { [provider]: `${idToken.slice(0, -4)}AAAA` },
	})), { name: 'NotAuthorizedException', message: /^Invalid login token\./ });
});
