#!/usr/bin/env node
// @aws-sdk/client-pinpoint's PutEvents against korvel-local with only an endpoint override
// (region us-east-1) and guest or user credentials from its identity pool: accepted,
// answered per endpoint and event, and recorded as sent in DIR/pinpoint-events.jsonl.
//
// Usage: node pinpoint_client.js PATH/TO/korvel-local
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const { PinpointClient, PutEventsCommand } = require('@aws-sdk/client-pinpoint');
const { startKorvelLocal } = require('../local/korvel_local');
const { userCredentials, guestCredentials } = require('./identity_credentials');

const binary = process.argv[2];
let local;
const clients = [];

function pinpointFor(credentials) {
	const client = new PinpointClient({ region: 'us-east-1', endpoint: local.deployment.pinpointUrl, credentials });
	clients.push(client);
	return client;
}

function recorded() {
	const file = path.join(local.dataDir, 'pinpoint-events.jsonl');
	if (!fs.existsSync(file)) return [];
	return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

function eventsRequest(userId) {
	const device = crypto.randomUUID();
	const event = crypto.randomUUID();
	const endpoint = {
		Address: device,
		ChannelType: 'PUSH',
		Demographic: { AppVersion: '1.2.0', Locale: 'en_GB', Platform: 'linux', PlatformVersion: '6.1' },
	};
	if (userId) endpoint.User = { UserId: userId };
	return {
		device,
		event,
		request: {
			BatchItem: {
				[device]: {
					Endpoint: endpoint,
					Events: {
						[event]: {
							AppPackageName: 'app.korvel',
							AppTitle: 'korvel_app',
							AppVersionCode: '1.2.0',
							Attributes: { screen_name: 'Library' },
							EventType: 'screen_view',
							Session: { Id: crypto.randomUUID(), StartTimestamp: '2024-03-05T14:00:00.000' },
							Timestamp: '2024-03-05T14:07:09.123',
						},
					},
				},
			},
		},
	};
}

before(async () => {
	assert.ok(binary, 'usage: node pinpoint_client.js PATH/TO/korvel-local');
	local = await startKorvelLocal(binary);
});

after(async () => {
	for (const client of clients) client.destroy();
	assert.equal(await local.stop(), 0);
});

for (const who of ['guest', 'user']) {
	test(`PutEvents with ${who} credentials is accepted and recorded`, async () => {
		const identity = who === 'user' ? await userCredentials(local, 'pinpoint.reader@example.com') : null;
		const credentials = identity ? identity.credentials : await guestCredentials(local);
		const { device, event, request } = eventsRequest(identity?.sub);
		const before = recorded().length;

		const answer = await pinpointFor(credentials).send(
			new PutEventsCommand({ ApplicationId: local.deployment.pinpointAppId, EventsRequest: request }),
		);
		assert.equal(answer.$metadata.httpStatusCode, 202);
		const item = answer.EventsResponse.Results[device];
		assert.deepEqual(item.EndpointItemResponse, { StatusCode: 202, Message: 'Accepted' });
		assert.deepEqual(item.EventsItemResponse, { [event]: { StatusCode: 202, Message: 'Accepted' } });

		const lines = recorded();
		assert.equal(lines.length, before + 1);
		assert.deepEqual(lines.at(-1), request);
	});
}

test('an unknown application and a forged signature are refused and not recorded', async () => {
	const credentials = await guestCredentials(local);
	const before = recorded().length;
	const { request } = eventsRequest();
	await assert.rejects(
		pinpointFor(credentials).send(new PutEventsCommand({ ApplicationId: '0'.repeat(32), EventsRequest: request })),
		(error) => error.name === 'NotFoundException' && error.$metadata.httpStatusCode === 404,
	);
	const forged = pinpointFor({ ...credentials, secretAccessKey: 'x'.repeat(40) });
	await assert.rejects(
		forged.send(new PutEventsCommand({ ApplicationId: local.deployment.pinpointAppId, EventsRequest: request })),
		(error) => error.name === 'InvalidSignatureException' && error.$metadata.httpStatusCode === 403,
	);
	assert.equal(recorded().length, before);
});
