// Validates every GraphQL document the app sends against korvel-local's schema with the
// reference implementation (npm graphql), coerces the variables the app sends with them, and
// runs each on korvel-local: they are valid operations over its schema like any other.
//
//   node validate_documents.js <korvel_dump_graphql_documents> <schema.graphql> <korvel-local>
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { buildSchema, parse, validate, Kind } = require('graphql');
const { getVariableValues } = require('graphql/execution/values');
const { startLibrarySession } = require('./library_session');

const [dumper, schemaFile, binary] = process.argv.slice(2);
const appDocuments = JSON.parse(execFileSync(dumper, { encoding: 'utf8' })).app;
const schema = buildSchema(fs.readFileSync(schemaFile, 'utf8'));
let session;

// The variables exactly as the app builds them for each document.
const appVariables = {
	ListBooks: undefined,
	ListHighlights: { limit: 1000 },
	CreateHighlight: {
		input: {
			fileName: 'My Book.epub', author: 'An Author', title: 'A Title',
			position: 'epubcfi(/6/4!/4/2/1:0,/1:12)', type: 'CFI', text: 'Some words',
		},
	},
	DeleteHighlight: { input: { highlightId: '7b0e4e5c-2f7d-4a8e-9c55-0d7c1b2a3e4f' } },
	CreateBookmark: { input: { fileName: 'Talk.mp3', position: '61250', type: 'DURATION_MILLIS' } },
	DeleteBook: { fileName: 'My Book.epub' },
	CreateBook: {
		input: {
			fileName: 'My Book.epub',
			location: { bucket: 'korvel-library', key: 'v1/sub/My_Book.epub', region: 'eu-west-2' },
		},
	},
};

function onlyOperation(document) {
	const operations = document.definitions.filter((d) => d.kind === Kind.OPERATION_DEFINITION);
	assert.equal(operations.length, 1, 'one operation per document');
	return operations[0];
}

before(async () => {
	assert.ok(binary, 'usage: node validate_documents.js DUMPER SCHEMA KORVEL_LOCAL');
	session = await startLibrarySession(binary, 'documents@example.com');
});

after(async () => {
	assert.equal(await session.local.stop(), 0);
});

test('the app sends the seven library documents', () => {
	assert.deepEqual(Object.keys(appDocuments).sort(), Object.keys(appVariables).sort());
});

for (const [name, text] of Object.entries(appDocuments)) {
	test(`${name} validates against the schema and takes the app's variables`, () => {
		const document = parse(text);
		const operation = onlyOperation(document);
		assert.equal(operation.name?.value, name);
		assert.deepEqual(validate(schema, document).map((e) => e.message), []);
		const coerced = getVariableValues(schema, operation.variableDefinitions ?? [], appVariables[name] ?? {});
		assert.deepEqual((coerced.errors ?? []).map((e) => e.message), []);
	});

	// The user has no items: the mutations on items are refused by their resolvers (an
	// errorType in the field's place), never as documents or variables (no errorType).
	test(`korvel-local runs ${name} as the app sends it`, async () => {
		const { status, body } = await session.post(text, appVariables[name], name);
		assert.equal(status, 200);
		assert.ok(body.data !== null, JSON.stringify(body));
		for (const error of body.errors ?? []) {
			assert.ok(error.errorType, `not refused as a document: ${JSON.stringify(error)}`);
			assert.deepEqual(error.path, [Object.keys(body.data)[0]]);
		}
	});
}

// The oracle itself: what the schema must refuse.
test('the schema refuses unknown fields, unknown enum members and missing inputs', () => {
	const unknownField = parse('query { listBooks(limit: 1) { items { isbn } } }');
	assert.notDeepEqual(validate(schema, unknownField), []);
	const mutation = onlyOperation(parse(appDocuments.CreateBookmark));
	const badEnum = getVariableValues(schema, mutation.variableDefinitions,
		{ input: { fileName: 'a', position: '1', type: 'SELECTION_COORDS' } });
	assert.ok(badEnum.errors?.length, 'SELECTION_COORDS is not a BookmarkType');
	const missing = getVariableValues(schema, mutation.variableDefinitions, { input: { fileName: 'a', type: 'CFI' } });
	assert.ok(missing.errors?.length, 'position is required');
});
