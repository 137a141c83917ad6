// korvel-local's library API as an independent GraphQL client sees it: graphql-js builds
// the schema from introspection and prints it exactly as local/schema.graphql; operations
// the app never sends (aliases, fragments, inline fragments, directives, variables with
// defaults, several root fields, __typename) answer in the shape asked; and every invalid
// document of a table gets a GraphQL error, as graphql-js finds it invalid too.
//
//   node graphql_operations.js <schema.graphql> <korvel-local>
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const {
	buildClientSchema, buildSchema, execute, getIntrospectionQuery, parse, printSchema, validate,
} = require('graphql');
const { startLibrarySession } = require('./library_session');

const [schemaFile, binary] = process.argv.slice(2);
const schemaText = fs.readFileSync(schemaFile, 'utf8');
const schema = buildSchema(schemaText);
let session;

before(async () => {
	assert.ok(binary, 'usage: node graphql_operations.js SCHEMA KORVEL_LOCAL');
	session = await startLibrarySession(binary, 'demo@korvel.local', { demo: true });
});

after(async () => {
	assert.equal(await session.local.stop(), 0);
});

test('graphql-js builds the schema from introspection and prints it as local/schema.graphql', async () => {
	const { status, body } = await session.post(getIntrospectionQuery());
	assert.equal(status, 200);
	assert.equal(body.errors, undefined, JSON.stringify(body.errors));
	const clientSchema = buildClientSchema(body.data);
	assert.equal(`${printSchema(clientSchema)}\n`, schemaText);
	assert.equal(printSchema(clientSchema), printSchema(schema));
	// Descriptions and the built-in directives come through too.
	assert.equal(clientSchema.getType('Book').description,
		"One item of the library; fileName identifies it within the user's library.");
	assert.deepEqual(clientSchema.getDirectives().map((d) => d.name).sort(), ['deprecated', 'include', 'skip', 'specifiedBy']);
});

test('__type answers one type, and null for a name the schema lacks', async () => {
	const { body } = await session.post(`{
		book: __type(name: "Book") { kind name fields { name type { kind ofType { name } } } }
		nothing: __type(name: "Nothing") { name }
	}`);
	assert.equal(body.errors, undefined, JSON.stringify(body.errors));
	assert.equal(body.data.book.kind, 'OBJECT');
	assert.deepEqual(body.data.book.fields.find((f) => f.name === 'bookFile'),
		{ name: 'bookFile', type: { kind: 'NON_NULL', ofType: { name: 'S3Object' } } });
	assert.equal(body.data.nothing, null);
});

// What an app of any other shape might ask, with the answers in the order asked.
test('aliases, fragments, inline fragments, directives, defaults and __typename', async () => {
	const listed = await session.post('{ listBooks { items { fileName type title author coverFile { key } } } }');
	const items = listed.body.data.listBooks.items;
	assert.equal(items.length, 3, 'the demo library');
	const shelf = `
		query Shelf($few: Int = 2, $withCovers: Boolean!) {
			__typename
			shelf: listBooks(limit: $few) { ...Items }
			again: listBooks { kind: __typename items { fileName } }
			notes: listHighlights(limit: 5) { items { highlightId } nextToken }
		}
		fragment Items on BookConnection {
			items {
				__typename
				name: fileName
				... on Book { kind: type }
				cover: coverFile @include(if: $withCovers) { key }
				...Names
			}
		}
		fragment Names on Book { title @skip(if: false) author }`;
	assert.deepEqual(validate(schema, parse(shelf)), []);
	for (const withCovers of [true, false]) {
		const { status, text, body } = await session.post(shelf, { withCovers });
		assert.equal(status, 200);
		assert.equal(body.errors, undefined, text);
		const expected = items.slice(0, 2).map((item) => ({
			__typename: 'Book',
			name: item.fileName,
			kind: item.type,
			...(withCovers ? { cover: item.coverFile } : {}),
			title: item.title,
			author: item.author,
		}));
		assert.deepEqual(body.data, {
			__typename: 'Query',
			shelf: { items: expected },
			again: { kind: 'BookConnection', items: items.map((item) => ({ fileName: item.fileName })) },
			notes: { items: [], nextToken: null },
		});
		// The members in the order the document asks for them.
		assert.deepEqual(Object.keys(body.data), ['__typename', 'shelf', 'again', 'notes']);
		assert.deepEqual(Object.keys(body.data.shelf.items[0]), Object.keys(expected[0]));
	}
});

test('mutations with aliases, answered in the order asked', async () => {
	const { body } = await session.post(`mutation {
		gone: deleteBook(fileName: "Absent.epub") { fileName }
		__typename
	}`);
	assert.deepEqual(Object.keys(body.data), ['gone', '__typename']);
	assert.equal(body.data.gone, null);
	assert.equal(body.data.__typename, 'Mutation');
	assert.equal(body.errors.length, 1);
	assert.equal(body.errors[0].errorType, 'NotFound');
	assert.deepEqual(body.errors[0].path, ['gone']);
	assert.deepEqual(body.errors[0].locations, [{ line: 2, column: 3, sourceName: null }]);
});

// Each document is refused with GraphQL errors with locations; graphql-js refuses it too.
const invalid = {
	'unknown field': '{ listBooks { items { isbn } } }',
	'unknown root field': '{ books { items { title } } }',
	'wrong argument type': '{ listBooks(limit: "two") { items { title } } }',
	'argument out of Int range': '{ listBooks(limit: 3000000000) { items { title } } }',
	'unknown argument': '{ listBooks(first: 2) { items { title } } }',
	'argument given twice': '{ listBooks(limit: 1, limit: 2) { items { title } } }',
	'missing required argument': 'mutation { deleteBook { fileName } }',
	'null for a required argument': 'mutation { deleteBook(fileName: null) { fileName } }',
	'unknown enum member': 'mutation { createBookmark(input: {fileName: "a", position: "1", type: PAGE}) { fileName } }',
	'quoted enum member': 'mutation { createBookmark(input: {fileName: "a", position: "1", type: "CFI"}) { fileName } }',
	'input field missing': 'mutation { createBookmark(input: {fileName: "a", type: CFI}) { fileName } }',
	'unknown input field': 'mutation { createBookmark(input: {fileName: "a", position: "1", type: CFI, page: 2}) { fileName } }',
	'undefined variable': '{ listBooks(limit: $n) { items { title } } }',
	'unused variable': 'query Q($n: Int) { listBooks { items { title } } }',
	'variable of an output type': 'query Q($b: Book) { listBooks { items { title } } }',
	'variable of an unknown type': 'query Q($n: Integer) { listBooks(limit: $n) { items { title } } }',
	'variable in the wrong place': 'query Q($n: String) { listBooks(limit: $n) { items { title } } }',
	'nullable variable for a required argument': 'mutation M($f: String) { deleteBook(fileName: $f) { fileName } }',
	'variable defined twice': 'query Q($n: Int, $n: Int) { listBooks(limit: $n) { items { title } } }',
	'default of the wrong type': 'query Q($n: Int = "x") { listBooks(limit: $n) { items { title } } }',
	'unknown fragment': '{ listBooks { ...Nope } }',
	'unused fragment': '{ listBooks { items { title } } } fragment F on Book { title }',
	'fragment cycle': '{ listBooks { items { ...A } } } fragment A on Book { ...B } fragment B on Book { ...A }',
	'fragment on the wrong type': '{ listBooks { ...F } } fragment F on Book { title }',
	'fragment on an unknown type': '{ listBooks { items { ...F } } } fragment F on Novel { title }',
	'fragment on a scalar': '{ listBooks { items { ...F } } } fragment F on String { length }',
	'fragment named twice': '{ listBooks { items { ...F } } } fragment F on Book { title } fragment F on Book { author }',
	'inline fragment on the wrong type': '{ listBooks { items { ... on Highlight { text } } } }',
	'selection on a leaf': '{ listBooks { items { title { length } } } }',
	'object without selection': '{ listBooks }',
	'conflicting response names': '{ listBooks { items { name: title name: author } } }',
	'same field, different arguments': '{ a: listBooks(limit: 1) { items { title } } a: listBooks(limit: 2) { items { title } } }',
	'operation named twice': 'query Q { listBooks { items { title } } } query Q { listHighlights { items { text } } }',
	'anonymous among others': '{ listBooks { items { title } } } query Q { listHighlights { items { text } } }',
	'unknown directive': '{ listBooks @cached { items { title } } }',
	'directive in the wrong place': 'query Q @skip(if: true) { listBooks { items { title } } }',
	'directive without its argument': '{ listBooks @include { items { title } } }',
	'__schema below the root': '{ listBooks { __schema { types { name } } } }',
};

for (const [name, query] of Object.entries(invalid)) {
	test(`refused: ${name}`, async () => {
		assert.notDeepEqual(validate(schema, parse(query)), [], 'graphql-js accepts it');
		const { status, body } = await session.post(query);
		assert.equal(status, 200);
		assert.equal(body.data, null, JSON.stringify(body));
		assert.ok(body.errors.length >= 1);
		for (const error of body.errors) {
			assert.equal(error.path, null);
			assert.equal(error.errorType, undefined);
			assert.ok(error.message.startsWith('Validation error of type '), error.message);
			assert.ok(error.locations.length >= 1 && error.locations.every((l) => l.line >= 1 && l.column >= 1),
				JSON.stringify(error));
		}
	});
}

// graphql-js finds this at execution: the schema has no subscription type.
test('refused: subscription', async () => {
	const subscription = parse('subscription { listBooks { items { title } } }');
	const oracle = await execute({ schema, document: subscription });
	assert.match(oracle.errors[0].message, /Schema is not configured to execute subscription operation/);
	const { body } = await session.post('subscription { listBooks { items { title } } }');
	assert.equal(body.data, null);
	assert.match(body.errors[0].message, /Schema is not configured to execute subscription operation/);
});

test('an error names the line and column of what it is about', async () => {
	const { body } = await session.post('query Q {\n  listBooks {\n    items { title isbn }\n  }\n}');
	assert.equal(body.errors.length, 1);
	assert.deepEqual(body.errors[0].locations, [{ line: 3, column: 19, sourceName: null }]);
	assert.match(body.errors[0].message, /FieldUndefined: Field 'isbn' in type 'Book' is undefined @ 'listBooks\/items\/isbn'/);
});

test('requests that are not operations of the document, or do not parse', async () => {
	const named = 'query A { listBooks { items { title } } } query B { listHighlights { items { text } } }';
	assert.equal((await session.post(named, {}, 'C')).body.errors[0].message, "Unknown operation named 'C'.");
	assert.match((await session.post(named)).body.errors[0].message, /Must provide operation name/);
	assert.deepEqual((await session.post(named, {}, 'B')).body.data, { listHighlights: { items: [] } });
	const unparsable = ['{ listBooks(', '{ listBooks { items { title(x: "open) } } }', '{ 1 }', 'query Q($n: [Int) { a }'];
	for (const query of unparsable) {
		const { status, body } = await session.post(query);
		assert.equal(status, 400, query);
		assert.equal(body.errors[0].errorType, 'MalformedHttpRequestException');
	}
});

test('variables that do not fit are refused before anything runs', async () => {
	const query = 'query Q($n: Int, $f: String!) { listBooks(limit: $n) { items { title } } deleteBook: listHighlights { items { text } } }';
	const wrong = await session.post(query.replace(', $f: String!', ''), { n: 'two' });
	assert.equal(wrong.body.data, null);
	assert.match(wrong.body.errors[0].message, /Variable 'n' has an invalid value: Expected type 'Int'/);
	assert.ok(wrong.body.errors[0].locations[0].line >= 1);
	// Still answering after everything above.
	assert.deepEqual((await session.post('{ __typename }')).body, { data: { __typename: 'Query' } });
	assert.ok(fs.existsSync(path.join(session.local.dataDir, 'korvel-local.sqlite')));
});
