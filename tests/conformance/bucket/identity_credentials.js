// Credentials from korvel-local's identity pool as the official clients get them: a user
// signed up, confirmed and signed in with amazon-cognito-identity-js (SRP), then GetId and
// GetCredentialsForIdentity of @aws-sdk/client-cognito-identity; or a guest's.
'use strict';

const {
	AuthenticationDetails,
	CognitoUser,
	CognitoUserPool,
} = require('amazon-cognito-identity-js');
const {
	CognitoIdentityClient,
	GetCredentialsForIdentityCommand,
	GetIdCommand,
} = require('@aws-sdk/client-cognito-identity');
const { memoryStorage } = require('../local/korvel_local');

const password = 'Corr3ctHorse';
// GetId and GetCredentialsForIdentity are not signed; the client still wants credentials.
const unusedCredentials = { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'not-used-by-these-calls' };

const call = (fn) => new Promise((resolve, reject) => fn((err, result) => (err ? reject(err) : resolve(result))));

async function credentialsFor(local, logins) {
	const { deployment } = local;
	const identity = new CognitoIdentityClient({
		region: deployment.userPoolId.split('_')[0],
		endpoint: deployment.cognitoIdentityUrl,
		credentials: unusedCredentials,
	});
	try {
		const { IdentityId } = await identity.send(new GetIdCommand({ IdentityPoolId: deployment.identityPoolId, Logins: logins }));
		const { Credentials } = await identity.send(new GetCredentialsForIdentityCommand({ IdentityId, Logins: logins }));
		return {
			accessKeyId: Credentials.AccessKeyId,
			secretAccessKey: Credentials.SecretKey,
			sessionToken: Credentials.SessionToken,
			expiration: Credentials.Expiration,
		};
	} finally {
		identity.destroy();
	}
}

// { sub, credentials } of a new confirmed user.
async function userCredentials(local, email) {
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
	const idToken = session.getIdToken();
	const provider = `cognito-idp.${deployment.userPoolId.split('_')[0]}.amazonaws.com/${deployment.userPoolId}`;
	return {
		sub: idToken.decodePayload().sub,
		credentials: await credentialsFor(local, { [provider]: idToken.getJwtToken() }),
	};
}

async function guestCredentials(local) {
	return credentialsFor(local, undefined);
}

module.exports = { userCredentials, guestCredentials };
