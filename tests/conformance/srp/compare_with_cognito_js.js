#!/usr/bin/env node
// Runs amazon-cognito-identity-js's USER_SRP_AUTH sign-in on fixed inputs (private a, salt,
// B, secret block, clock) and compares every value with what Korvel's SRP code prints for the
// same inputs: A, u, x, the verifier, S, the key, the timestamp and the claim signature, and,
// where Korvel's server side made B, the server's S.
//
// Usage: node compare_with_cognito_js.js PATH/TO/srp_cases_tool
'use strict';

const { execFileSync } = require('child_process');
const crypto = require('crypto');
const {
	AuthenticationDetails,
	AuthenticationHelper,
	CognitoUser,
	CognitoUserPool,
} = require('amazon-cognito-identity-js');
const BigInteger = require('amazon-cognito-identity-js/lib/BigInteger').default;

// Deterministic bytes, so that every run checks the same inputs.
function bytes(seed, length) {
	let out = Buffer.alloc(0);
	for (let i = 0; out.length < length; i += 1) {
		out = Buffer.concat([out, crypto.createHash('sha256').update(`${seed}/${i}`).digest()]);
	}
	return out.subarray(0, length);
}

const exampleA =
	'37981750af33fdf93fc6dce831fe794aba312572e7c3347252854e5ce7c7f403' +
	'43f5ad82f9ad3585c8cb1184c54c562f8317fc2924c6c7ade72f1e8d964f606e' +
	'040c8f9f0b12e3fe6b6828202a5e40ca0103e880531921e56de3acc410331b8e' +
	'5ddcd0dbf249bfa104f6b797719613aa50eabcdb40fd5457f64861dd71890eba';

function cases() {
	const list = [
		{
			name: 'complete published example',
			poolName: 'AbCdEfGhI',
			userId: 'alice',
			password: 'Correct-Horse-9!',
			saltHex: '6f1a2b3c4d5e6f708192a3b4c5d6e7f8',
			privateAHex: exampleA,
			serverPrivateB: 'c0ffee00112233445566778899aabbccddeeff00112233445566778899aabbcc',
			secretBlock: 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v',
			time: '2026-01-05T09:03:07.000Z',
			expectedSignature: 'uuZL8mtL0JiR5WWljhhsALFvebfLxAIiuKpnFOyB9lM=',
		},
		{
			name: 'salt with the top bit set, non-ASCII password and user id',
			poolName: 'Xy12Ab',
			userId: 'd3b07384-d113-4ec6-a358-6f3b1c2f0e11',
			password: 'p\u00e4ssw\u00f6rd-\u65e5\u672c-\u{1F511}',
			saltHex: 'f1e2d3c4b5a697887766554433221100',
			privateAHex: bytes('a/1', 128).toString('hex'),
			serverPrivateB: bytes('b/1', 32).toString('hex'),
			secretBlock: bytes('block/1', 512).toString('base64'),
			time: '2025-02-09T00:00:00.000Z',
		},
		{
			name: 'odd-length salt',
			poolName: 'VEUHc88gProyji7',
			userId: 'bob',
			password: 'dummy123@',
			saltHex: 'd1c1181916afc59efe7eb71674d627c',
			privateAHex: bytes('a/2', 128).toString('hex'),
			serverPrivateB: bytes('b/2', 32).toString('hex'),
			secretBlock: bytes('block/2', 97).toString('base64'),
			time: '2024-12-25T23:59:59.999Z',
		},
		{
			name: 'small a, so A has few digits and its top bit set',
			poolName: 'poolid',
			userId: 'testuser',
			password: 'testpassword',
			saltHex: '8dbcb21f18ae3216',
			privateAHex: '1f',
			serverPrivateB: bytes('b/3', 32).toString('hex'),
			secretBlock: bytes('block/3', 33).toString('base64'),
			time: '2030-07-14T07:08:09.500Z',
		},
		{
			name: 'B given directly',
			poolName: 'AbCdEfGhI',
			userId: 'carol',
			password: 'another password',
			saltHex: bytes('salt/4', 16).toString('hex'),
			privateAHex: bytes('a/4', 128).toString('hex'),
			srpB: bytes('B/4', 384).toString('hex'),
			secretBlock: bytes('block/4', 1024).toString('base64'),
			time: '2026-03-01T12:00:00.000Z',
		},
		{
			name: 'B given with leading zeros',
			poolName: 'AbCdEfGhI',
			userId: 'dave',
			password: 'x',
			saltHex: '00' + bytes('salt/5', 15).toString('hex'),
			privateAHex: bytes('a/5', 128).toString('hex'),
			srpB: '0000' + bytes('B/5', 300).toString('hex'),
			secretBlock: bytes('block/5', 48).toString('base64'),
			time: '2026-11-30T05:06:07.000Z',
		},
	];
	for (let i = 6; i < 10; i += 1) {
		list.push({
			name: `pseudo-random sign-in ${i}`,
			poolName: `Pool${i}x`,
			userId: crypto.createHash('md5').update(`user/${i}`).digest('hex'),
			password: bytes(`password/${i}`, 12).toString('base64'),
			saltHex: bytes(`salt/${i}`, 16).toString('hex'),
			privateAHex: bytes(`a/${i}`, 128).toString('hex'),
			serverPrivateB: bytes(`b/${i}`, 32).toString('hex'),
			secretBlock: bytes(`block/${i}`, 200 + i).toString('base64'),
			time: new Date(Date.UTC(2020 + i, i, i * 3, i * 2, i * 5, i * 6)).toISOString(),
		});
	}
	return list;
}

// The library draws a random a; each run injects the case's a instead.
let injectedA = null;
AuthenticationHelper.prototype.generateRandomSmallA = function fixedSmallA() {
	return new BigInteger(injectedA, 16);
};

// The claim timestamp comes from `new Date()`; each run freezes it at the case's instant.
const RealDate = Date;
function withFrozenClock(iso, run) {
	const fixed = RealDate.parse(iso);
	global.Date = class extends RealDate {
		constructor(...args) {
			if (args.length === 0) super(fixed);
			else super(...args);
		}
		static now() {
			return fixed;
		}
	};
	return run().finally(() => {
		global.Date = RealDate;
	});
}

// The whole CognitoUser sign-in against a stand-in transport that answers InitiateAuth with
// the case's challenge and records the RespondToAuthChallenge request.
function signInWithLibrary(c, srpB) {
	return new Promise((resolve, reject) => {
		const pool = new CognitoUserPool({
			UserPoolId: `eu-west-2_${c.poolName}`,
			ClientId: 'korvelconformance000000000',
		});
		const typedName = `typed-${c.userId}`;
		const user = new CognitoUser({ Username: typedName, Pool: pool });
		const seen = {};
		user.client = {
			request(operation, params, callback) {
				if (operation === 'InitiateAuth') {
					seen.initiate = params;
					callback(null, {
						ChallengeName: 'PASSWORD_VERIFIER',
						ChallengeParameters: {
							SALT: c.saltHex,
							SRP_B: srpB,
							SECRET_BLOCK: c.secretBlock,
							USER_ID_FOR_SRP: c.userId,
							USERNAME: c.userId,
						},
					});
				} else if (operation === 'RespondToAuthChallenge') {
					seen.respond = params;
					callback({ code: 'NotAuthorizedException', message: 'conformance run stops here' });
				} else {
					callback(new Error(`unexpected operation ${operation}`));
				}
			},
		};
		user.setAuthenticationFlowType('USER_SRP_AUTH');
		user.authenticateUser(new AuthenticationDetails({ Username: typedName, Password: c.password }), {
			onSuccess: () => reject(new Error('unexpected success')),
			onFailure: err => (seen.respond ? resolve(seen) : reject(err)),
		});
	});
}

// The helper's intermediate values for the same inputs.
function helperValues(c, srpB) {
	const helper = new AuthenticationHelper(c.poolName);
	let sValue = null;
	const calculateS = helper.calculateS.bind(helper);
	helper.calculateS = (x, B, callback) =>
		calculateS(x, B, (err, value) => {
			sValue = value;
			callback(err, value);
		});
	const salt = new BigInteger(c.saltHex, 16);
	const x = new BigInteger(
		helper.hexHash(helper.padHex(salt) + helper.hash(`${c.poolName}${c.userId}:${c.password}`)),
		16
	);
	let verifier = null;
	helper.g.modPow(x, helper.N, (err, v) => {
		verifier = v;
	});
	return new Promise((resolve, reject) => {
		helper.getPasswordAuthenticationKey(c.userId, c.password, new BigInteger(srpB, 16), salt, (err, key) => {
			if (err) return reject(err);
			return resolve({
				publicA: helper.largeAValue.toString(16),
				x: x.toString(16),
				verifier: verifier.toString(16),
				uHex: helper.UValue.toString(16),
				sHex: sValue.toString(16),
				keyHex: Buffer.from(key).toString('hex'),
			});
		});
	});
}

async function compareCase(c, ours) {
	const problems = [];
	const expect = (what, theirs, mine) => {
		if (theirs === undefined || mine === undefined) problems.push(`${what} missing\n    library: ${theirs}\n    korvel:  ${mine}`);
		else if (theirs !== mine) problems.push(`${what}\n    library: ${theirs}\n    korvel:  ${mine}`);
	};
	injectedA = c.privateAHex;
	const helper = await helperValues(c, ours.srpB);
	const flow = await withFrozenClock(c.time, () => signInWithLibrary(c, ours.srpB));
	const responses = flow.respond.ChallengeResponses;

	expect('SRP_A', flow.initiate.AuthParameters.SRP_A, ours.publicA);
	for (const name of ['publicA', 'x', 'verifier', 'uHex', 'sHex', 'keyHex']) expect(name, helper[name], ours[name]);
	expect('USERNAME', responses.USERNAME, c.userId);
	expect('TIMESTAMP', responses.TIMESTAMP, ours.timestamp);
	expect('PASSWORD_CLAIM_SIGNATURE', responses.PASSWORD_CLAIM_SIGNATURE, ours.signature);
	// Where Korvel's server side made B, its S must be there and agree.
	if (c.serverPrivateB !== undefined) expect('server S', helper.sHex, ours.serverS);
	if (c.expectedSignature) expect('published signature', c.expectedSignature, ours.signature);
	return problems;
}

async function main() {
	if (process.argv.length !== 3) {
		console.error('usage: node compare_with_cognito_js.js PATH/TO/srp_cases_tool');
		process.exit(2);
	}
	const list = cases();
	const toolInput = list.map(({ name, expectedSignature, ...inputs }) => inputs);
	const output = execFileSync(process.argv[2], { input: JSON.stringify({ cases: toolInput }) });
	const results = JSON.parse(output).results;
	if (results.length !== list.length) throw new Error(`${results.length} results for ${list.length} cases`);

	let failed = 0;
	for (let i = 0; i < list.length; i += 1) {
		const problems = await compareCase(list[i], results[i]);
		console.log(`${problems.length ? 'FAIL' : 'ok  '} ${list[i].name}`);
		for (const problem of problems) console.log(`  MISMATCH ${problem}`);
		failed += problems.length ? 1 : 0;
	}
	const version = require('amazon-cognito-identity-js/package.json').version;
	console.log(`amazon-cognito-identity-js ${version}: ${list.length - failed} of ${list.length} cases agree`);
	process.exit(failed ? 1 : 0);
}

main().catch(err => {
	console.error(err);
	process.exit(1);
});
