// Starts korvel-local for one conformance script: free ports on 127.0.0.1, a temporary data
// directory, the deployment it announces, the codes it "mails", and a clean stop.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

async function startKorvelLocal(binary, extraArgs = []) {
	const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-local-conformance-'));
	const child = spawn(binary, ['--data', dataDir, '--port', '0', ...extraArgs], {
		stdio: ['ignore', 'pipe', 'pipe'],
	});
	let output = '';
	child.stderr.on('data', (chunk) => { output += chunk; });
	const deploymentFile = await new Promise((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error(`korvel-local not ready:\n${output}`)), 30000);
		child.on('exit', (code) => {
			clearTimeout(timer);
			reject(new Error(`korvel-local exited with ${code}:\n${output}`));
		});
		child.stdout.on('data', (chunk) => {
			output += chunk;
			const match = /^korvel-local ready: (.+)$/m.exec(output);
			if (match) {
				clearTimeout(timer);
				resolve(match[1].trim());
			}
		});
	});
	const deployment = JSON.parse(fs.readFileSync(deploymentFile, 'utf8'));

	return {
		deployment,
		dataDir,
		output: () => output,
		// The last code mailed to email of kind "confirm_sign_up" or "forgot_password".
		latestCode(email, kind) {
			const outbox = path.join(dataDir, 'outbox.jsonl');
			const mails = fs.readFileSync(outbox, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
			const found = mails.filter((m) => m.to.toLowerCase() === email.toLowerCase() && m.kind === kind).pop();
			if (!found) throw new Error(`no ${kind} code for ${email}`);
			return found.code;
		},
		// SIGTERM; resolves with the exit code and removes the data directory.
		stop() {
			return new Promise((resolve) => {
				const done = (code) => {
					fs.rmSync(dataDir, { recursive: true, force: true });
					resolve(code);
				};
				if (child.exitCode !== null) return done(child.exitCode);
				const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
				child.removeAllListeners('exit');
				child.on('exit', (code) => {
					clearTimeout(timer);
					done(code);
				});
				child.kill('SIGTERM');
			});
		},
	};
}

// A Storage object for amazon-cognito-identity-js that lives in memory.
function memoryStorage() {
	const items = new Map();
	return {
		items,
		setItem: (key, value) => { items.set(key, String(value)); },
		getItem: (key) => (items.has(key) ? items.get(key) : null),
		removeItem: (key) => { items.delete(key); },
		clear: () => { items.clear(); },
	};
}

module.exports = { startKorvelLocal, memoryStorage };
