// What the update loop's tests share: the release source on loopback that serves what
// scripts/release wrote (GitHub's latest-release answer, the backup's manifest and the release
// downloads, at the addresses the test builds were given), a client of the launcher's stdio host,
// and file helpers. tests/release/run makes the releases and sets the environment read here.
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFile } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { promisify } = require('node:util');

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the update loop's tests with tests/release/run`);
  return value;
}

// What tests/release/run made and where its builds point.
const config = {
  dist: setting('VKT_RELEASE_TEST_DIST'), // holds OLD/ and NEW/ as scripts/release wrote them
  port: Number(setting('VKT_RELEASE_TEST_PORT')),
  repo: setting('VKT_RELEASE_TEST_REPO'),
  installerId: setting('VKT_RELEASE_TEST_INSTALLER_ID'),
  oldVersion: setting('VKT_RELEASE_TEST_OLD'),
  newVersion: setting('VKT_RELEASE_TEST_NEW'),
  publicKey: setting('VKT_RELEASE_TEST_PUBLIC_KEY'), // base64 of the key the launchers carry
};

function releaseFile(version, name) {
  return path.join(config.dist, version, name);
}

function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// The package's signature as scripts/release published it (its .sig asset), after checking that
// it is the release key's Ed25519 signature of the package's bytes.
function signatureOf(file) {
  const text = fs.readFileSync(`${file}.sig`, 'utf8').trim();
  const key = crypto.createPublicKey({
    // An Ed25519 public key's DER form: a fixed header, then its 32 bytes.
    key: Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), Buffer.from(config.publicKey, 'base64')]),
    format: 'der',
    type: 'spki',
  });
  assert.ok(crypto.verify(null, fs.readFileSync(file), key, Buffer.from(text, 'base64')), `${file}.sig`);
  return text;
}

// The loopback release source of the new version. The test builds name it as GitHub's API
// (base/api), GitHub's web (base/web) and the backup server (base/backup). githubStatus, when
// set, makes GitHub's API answer that status, so the launcher turns to the backup; backupAnswer,
// when set, is the backup's manifest instead of the release's.
async function releaseSource() {
  const version = config.newVersion;
  const latest = `/api/repos/${config.repo}/releases/latest`;
  const downloads = `/web/${config.repo}/releases/download/v${version}/`;
  const source = { githubStatus: null, backupAnswer: null, asked: [] };
  const server = http.createServer((request, response) => {
    source.asked.push(request.url);
    let file = null;
    if (request.url === latest) {
      if (source.githubStatus) {
        response.writeHead(source.githubStatus, { 'content-type': 'text/plain' });
        response.end('unavailable');
        return;
      }
      file = releaseFile(version, 'release.json');
    } else if (request.url === '/backup/v1/latest') {
      if (source.backupAnswer) {
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end(JSON.stringify(source.backupAnswer));
        return;
      }
      file = releaseFile(version, 'backup-latest.json');
    } else if (request.url.startsWith(downloads)) {
      const name = decodeURIComponent(request.url.slice(downloads.length));
      const assets = JSON.parse(fs.readFileSync(releaseFile(version, 'release.json'))).assets;
      if (assets.some((asset) => asset.name === name)) file = releaseFile(version, name);
    }
    if (!file) {
      response.writeHead(404);
      response.end();
      return;
    }
    const body = fs.readFileSync(file);
    const type = file.endsWith('.json') ? 'application/json' : 'application/octet-stream';
    response.writeHead(200, { 'content-type': type, 'content-length': body.length });
    response.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', (error) =>
      reject(
        error.code === 'EADDRINUSE'
          ? new Error(
              `port ${config.port}, which the test builds name as their release source, is taken: ` +
                'set VKT_RELEASE_TEST_PORT to another and run tests/release/run again',
            )
          : error,
      ),
    );
    server.listen(config.port, '127.0.0.1', resolve);
  });
  source.base = `http://127.0.0.1:${config.port}`;
  source.downloads = source.base + downloads;
  source.close = () => new Promise((resolve) => server.close(resolve));
  return source;
}

// The launcher's stdio host as a child process: call() sends one command and resolves with its
// answer line; events and standard error are kept. `exited` resolves with the exit code once the
// process has ended, `closed` once every holder of its output pipes (a launcher it started among
// them) has let go.
class StdioHost {
  constructor(command, args, options) {
    this.child = spawn(command, args, { ...options, stdio: ['pipe', 'pipe', 'pipe'] });
    this.answers = new Map();
    this.waiting = new Map();
    this.events = [];
    this.stderr = '';
    this.nextId = 1;
    let pending = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf('\n')) >= 0) {
        const line = JSON.parse(pending.slice(0, end));
        pending = pending.slice(end + 1);
        if (line.event) {
          this.events.push(line);
        } else if (this.waiting.has(line.id)) {
          this.waiting.get(line.id)(line);
          this.waiting.delete(line.id);
        } else {
          this.answers.set(line.id, line);
        }
      }
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    this.closed = new Promise((resolve) => this.child.on('close', () => resolve()));
    this.child.stdin.on('error', () => {}); // a launcher that restarted no longer reads
  }

  send(call, args = {}) {
    const id = this.nextId++;
    this.child.stdin.write(JSON.stringify({ id, call, args }) + '\n');
    return id;
  }

  // The answer's value; a failed command fails the test with its error.
  async call(call, args = {}) {
    const id = this.send(call, args);
    const line = await new Promise((resolve) => this.waiting.set(id, resolve));
    assert.equal(line.ok, true, `${call} failed: ${JSON.stringify(line.error)}`);
    return line.value;
  }

  // For a test that failed part-way: a host still running would keep the test file alive.
  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
  }

  // Ends the input; the host answers what is outstanding and exits 0.
  async end() {
    this.child.stdin.end();
    assert.equal(await this.exited, 0, `the launcher ended badly: ${this.stderr}`);
  }
}

// Resolves with `promise`, or fails after `ms` with the text of `what`.
function within(ms, promise, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took more than ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function waitFor(what, test, ms = 30000) {
  const deadline = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > deadline) throw new Error(`waited ${ms} ms for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const run = promisify(execFile);

// The names of a package's files (its top folder's own files, which an update installs), and
// their bytes, read with unzip.
async function packageFiles(zipFile) {
  const { stdout } = await run('unzip', ['-Z1', zipFile], { maxBuffer: 1 << 24 });
  const entries = stdout.split('\n').filter((line) => line && !line.endsWith('/'));
  const files = new Map();
  for (const entry of entries) {
    const parts = entry.split('/');
    assert.equal(parts[0], 'Velmoor Quenra', `${entry} lies outside the package's top folder`);
    const { stdout: bytes } = await run('unzip', ['-p', zipFile, entry], {
      encoding: 'buffer',
      maxBuffer: 1 << 28,
    });
    files.set(parts.slice(1).join('/'), bytes);
  }
  return files;
}

// Every file under `folder` with its SHA-256, as one object, for before-and-after comparisons.
function digests(folder) {
  const out = {};
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full, prefix + entry.name + '/');
      else out[prefix + entry.name] = sha256(fs.readFileSync(full));
    }
  };
  walk(folder, '');
  return out;
}

// A player's settings and saves: a vkt.ini of their own and two memory cards with the play time.
function writePlayerFiles(dataFolder) {
  fs.mkdirSync(path.join(dataFolder, 'saves'), { recursive: true });
  fs.writeFileSync(
    path.join(dataFolder, 'vkt.ini'),
    '# my settings\nscale = 3\nwindow = windowed\nname = ADA\nauto_update = ask\n',
  );
  fs.writeFileSync(path.join(dataFolder, 'saves', 'card1.ps2'), crypto.randomBytes(8192));
  fs.writeFileSync(path.join(dataFolder, 'saves', 'card2.ps2'), crypto.randomBytes(8192));
  fs.writeFileSync(path.join(dataFolder, 'saves', 'playtime.txt'), '5400\n');
}

module.exports = {
  config,
  releaseFile,
  sha256,
  signatureOf,
  releaseSource,
  StdioHost,
  within,
  waitFor,
  run,
  packageFiles,
  digests,
  writePlayerFiles,
};
