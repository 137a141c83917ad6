#!/usr/bin/env node
// @aws-sdk/client-s3 and @aws-sdk/s3-presigned-post against korvel-local's bucket with
// nothing but an endpoint override (path-style) and credentials from its identity pool:
// presigned POST uploads that keep and that break their policy, then GetObject whole, with a
// Range and with keys that need encoding, and the refusals S3 gives other users and guests.
//
// Usage: node s3_clients.js PATH/TO/korvel-local
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { test, before, after } = require('node:test');
const { S3Client, GetObjectCommand, HeadObjectCommand } = require('@aws-sdk/client-s3');
const { createPresignedPost } = require('@aws-sdk/s3-presigned-post');
const { startKorvelLocal } = require('../local/korvel_local');
const { userCredentials, guestCredentials } = require('./identity_credentials');

const binary = process.argv[2];
const Bucket = 'korvel-library';
let local;
let alice;
let bob;
let aliceS3;
const clients = [];

function s3For(credentials) {
	const client = new S3Client({
		region: 'eu-west-2',
		endpoint: local.deployment.bucketUrl,
		forcePathStyle: true,
		credentials,
	});
	clients.push(client);
	return client;
}

// Uploads content as a browser would post the presigned form; the fetch Response.
async function postForm(client, key, content, { contentType = 'application/epub+zip', maxSize = 1000000 } = {}) {
	const { url, fields } = await createPresignedPost(client, {
		Bucket,
		Key: key,
		Conditions: [['content-length-range', 1, maxSize], ['eq', '$Content-Type', contentType]],
		Fields: { 'Content-Type': contentType },
		Expires: 600,
	});
	const form = new FormData();
	for (const [name, value] of Object.entries(fields)) form.append(name, value);
	form.append('file', new Blob([content]), key.split('/').pop());
	return fetch(url, { method: 'POST', body: form });
}

const md5Tag = (content) => `"${crypto.createHash('md5').update(content).digest('hex')}"`;
const xmlCode = (text) => /<Code>([^<]*)<\/Code>/.exec(text)?.[1];

before(async () => {
	assert.ok(binary, 'usage: node s3_clients.js PATH/TO/korvel-local');
	local = await startKorvelLocal(binary);
	alice = await userCredentials(local, 'alice.s3@example.com');
	bob = await userCredentials(local, 'bob.s3@example.com');
	aliceS3 = s3For(alice.credentials);
});

after(async () => {
	for (const client of clients) client.destroy();
	assert.equal(await local.stop(), 0);
});

test('createPresignedPost form uploads, and GetObject reads it whole', async () => {
	const key = `v1/${alice.sub}/Guide.epub`;
	const content = crypto.randomBytes(4096);
	const posted = await postForm(aliceS3, key, content);
	assert.equal(posted.status, 204, await posted.text());
	assert.equal(posted.headers.get('etag'), md5Tag(content));

	const got = await aliceS3.send(new GetObjectCommand({ Bucket, Key: key }));
	assert.deepEqual(Buffer.from(await got.Body.transformToByteArray()), content);
	assert.equal(got.ContentType, 'application/epub+zip');
	assert.equal(got.ContentLength, content.length);
	assert.equal(got.ETag, md5Tag(content));
	assert.ok(got.LastModified instanceof Date && !Number.isNaN(got.LastModified.getTime()));

	const head = await aliceS3.send(new HeadObjectCommand({ Bucket, Key: key }));
	assert.equal(head.ContentLength, content.length);
});

test('GetObject with a Range and with keys that need encoding', async () => {
	const content = Buffer.from('0123456789abcdefghijklmnopqrstuvwxyz');
	for (const name of ['My Book (2).epub', 'a+b & c=d.epub', 'Émile – “Germinal”.epub', 'tilde~name.epub']) {
		const key = `v1/${alice.sub}/${name}`;
		const posted = await postForm(aliceS3, key, content);
		assert.equal(posted.status, 204, `${name}: ${await posted.text()}`);

		const whole = await aliceS3.send(new GetObjectCommand({ Bucket, Key: key }));
		assert.equal(await whole.Body.transformToString(), content.toString(), name);
		const part = await aliceS3.send(new GetObjectCommand({ Bucket, Key: key, Range: 'bytes=10-15' }));
		assert.equal(part.ContentRange, `bytes 10-15/${content.length}`);
		assert.equal(part.ContentLength, 6);
		assert.equal(await part.Body.transformToString(), 'abcdef');
		const tail = await aliceS3.send(new GetObjectCommand({ Bucket, Key: key, Range: 'bytes=-3' }));
		assert.equal(await tail.Body.transformToString(), 'xyz');
	}
	await assert.rejects(
		aliceS3.send(new GetObjectCommand({ Bucket, Key: `v1/${alice.sub}/My Book (2).epub`, Range: 'bytes=500-' })),
		{ name: 'InvalidRange' },
	);
});

test('forms that break their policy are refused and store nothing', async () => {
	const tooLarge = await postForm(aliceS3, `v1/${alice.sub}/large.epub`, Buffer.alloc(20, 1), { maxSize: 10 });
	assert.equal(tooLarge.status, 400);
	assert.equal(xmlCode(await tooLarge.text()), 'EntityTooLarge');

	// Signed for one key, sent with another.
	const { url, fields } = await createPresignedPost(aliceS3, { Bucket, Key: `v1/${alice.sub}/signed.epub`, Expires: 600 });
	const form = new FormData();
	for (const [name, value] of Object.entries(fields)) form.append(name, name === 'key' ? `v1/${alice.sub}/other.epub` : value);
	form.append('file', new Blob(['x']), 'other.epub');
	const moved = await fetch(url, { method: 'POST', body: form });
	assert.equal(moved.status, 403);
	assert.equal(xmlCode(await moved.text()), 'AccessDenied');

	// Someone else's prefix, properly signed.
	const foreign = await postForm(aliceS3, `v1/${bob.sub}/planted.epub`, Buffer.from('x'));
	assert.equal(foreign.status, 403);
	assert.equal(xmlCode(await foreign.text()), 'AccessDenied');

	for (const key of [`v1/${alice.sub}/large.epub`, `v1/${alice.sub}/other.epub`, `v1/${alice.sub}/signed.epub`]) {
		await assert.rejects(aliceS3.send(new GetObjectCommand({ Bucket, Key: key })), { name: 'NoSuchKey' });
	}
});

test('other users and guests cannot read an object', async () => {
	const key = `v1/${alice.sub}/private.epub`;
	assert.equal((await postForm(aliceS3, key, Buffer.from('mine'))).status, 204);
	await assert.rejects(s3For(bob.credentials).send(new GetObjectCommand({ Bucket, Key: key })), { name: 'AccessDenied' });
	const guest = s3For(await guestCredentials(local));
	await assert.rejects(guest.send(new GetObjectCommand({ Bucket, Key: key })), { name: 'AccessDenied' });
	const forged = s3For({ ...alice.credentials, secretAccessKey: bob.credentials.secretAccessKey });
	await assert.rejects(forged.send(new GetObjectCommand({ Bucket, Key: key })), { name: 'SignatureDoesNotMatch' });
});
