// The update loop on Linux with the real packages: the old launcher, unpacked from its own package
// into a portable folder that holds a player's settings and saves, finds the new release on the
// loopback release source (through the backup while GitHub fails, then through GitHub's answer and
// its manifest), installs it, starts the new launcher, and the folder then holds exactly the new
// package beside the player's untouched files.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const {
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
} = require('./support.js');

// The launcher's environment: a home of the test's own, no display (so the restarted launcher,
// which opens its window, says so and ends), and none of the player's VKT_ variables.
function launcherEnv(home) {
  const env = { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: path.join(home, 'share'), LANG: 'C.UTF-8' };
  return env;
}

test('the Linux package updates itself from the next release on loopback', async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-linux-loop-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const source = await releaseSource();
  t.after(() => source.close());

  const oldZip = releaseFile(config.oldVersion, `VelmoorQuenra-${config.oldVersion}-linux.zip`);
  const newZip = releaseFile(config.newVersion, `VelmoorQuenra-${config.newVersion}-linux.zip`);
  await run('unzip', ['-q', oldZip, '-d', path.join(work, 'portable')]);
  const folder = path.join(work, 'portable', 'Velmoor Quenra');
  const launcher = path.join(folder, 'velmoor-quenra');
  assert.ok(!fs.existsSync(path.join(folder, 'installed.txt')), 'a portable package is not an installed copy');
  writePlayerFiles(folder);
  const player = digests(folder);
  for (const name of Object.keys(player)) {
    if (!name.startsWith('saves/') && name !== 'vkt.ini') delete player[name];
  }

  const env = launcherEnv(path.join(work, 'home'));
  const old = new StdioHost(launcher, ['--stdio'], { cwd: work, env });
  t.after(() => old.kill());
  const snapshot = await old.call('snapshot');
  assert.equal(snapshot.version, config.oldVersion);
  assert.equal(snapshot.game_found, true);
  // A portable copy keeps its data beside itself: the settings and play time read are those there.
  assert.equal(snapshot.settings.scale, '3');
  assert.equal(snapshot.played, 5400);

  const sums = fs.readFileSync(releaseFile(config.newVersion, 'SHA256SUMS'), 'utf8');
  const expected = {
    version: config.newVersion,
    url: `${source.downloads}VelmoorQuenra-${config.newVersion}-linux.zip`,
    sha256: sha256(fs.readFileSync(newZip)),
    size: fs.statSync(newZip).size,
    // The launchers carry the release key: the manifest's signature travels with the release.
    signature: signatureOf(newZip),
  };
  assert.match(sums, new RegExp(`^${expected.sha256}  VelmoorQuenra-${config.newVersion}-linux.zip$`, 'm'));

  // The launcher carries the release key: a manifest giving the package another package's
  // signature is refused before anything is unpacked, the folder stays as it was, and the log
  // says why.
  source.githubStatus = 503;
  const forgedManifest = JSON.parse(fs.readFileSync(releaseFile(config.newVersion, 'backup-latest.json')));
  forgedManifest.platforms.linux.signature = signatureOf(oldZip);
  source.backupAnswer = forgedManifest;
  const forgedCheck = await old.call('check_update');
  assert.equal(forgedCheck.release.signature, signatureOf(oldZip));
  const unchanged = digests(folder);
  const forgedId = old.send('install_update', { release: forgedCheck.release });
  const forged = await within(
    60000,
    new Promise((resolve) => old.waiting.set(forgedId, resolve)),
    'the refused install',
  );
  assert.deepEqual(forged, {
    id: forgedId,
    ok: false,
    error: "Update failed: the download's signature isn't the project's; it was not installed.",
    code: 'native.update.forged',
    params: {},
  });
  assert.match(
    fs.readFileSync(path.join(folder, 'launcher.log'), 'utf8'),
    /update to \S+ failed: download \S+: the signature doesn't match the package/,
  );
  const refusedAfter = digests(folder);
  for (const name of ['launcher.log', 'vkt-update.lock']) {
    delete refusedAfter[name];
    delete unchanged[name];
  }
  assert.deepEqual(refusedAfter, unchanged);
  source.backupAnswer = null;

  // GitHub fails: the backup's manifest names the download on GitHub's release downloads.
  const fromBackup = await old.call('check_update');
  assert.equal(fromBackup.newer, true);
  assert.deepEqual(
    { ...fromBackup.release, page: undefined, notes: undefined, published: undefined },
    { ...expected, page: undefined, notes: undefined, published: undefined },
  );
  // GitHub answers: its release names latest.json, whose relative download lies beside it.
  source.githubStatus = null;
  const { release, newer } = await old.call('check_update');
  assert.equal(newer, true);
  assert.equal(release.url, expected.url);
  assert.equal(release.sha256, expected.sha256);
  assert.equal(release.size, expected.size);
  assert.equal(release.signature, expected.signature);
  assert.match(release.notes, new RegExp(`Velmoor Quenra ${config.newVersion.replaceAll('.', '\\.')}`));
  assert.ok(source.asked.includes('/backup/v1/latest'));
  assert.ok(source.asked.some((url) => url.endsWith(`/v${config.newVersion}/latest.json`)));


  // A successful install never answers: the launcher starts its new self and ends with 0. The new
  // one inherits its output and, without a display, says its window can't open and ends.
  const id = old.send('install_update', { release });
  assert.equal(await within(60000, old.exited, 'the install'), 0, old.stderr);
  await within(30000, old.closed, 'the restarted launcher');
  assert.ok(!old.answers.has(id), `install_update answered: ${JSON.stringify(old.answers.get(id))}`);
  assert.match(old.stderr, /the launcher window: no display/);
  // The new launcher, at its start, deleted the old program that the install moved aside.
  await waitFor('velmoor-quenra.old to go', () => !fs.existsSync(`${launcher}.old`));

  const fresh = new StdioHost(launcher, ['--stdio'], { cwd: work, env });
  t.after(() => fresh.kill());
  const after = await fresh.call('snapshot');
  await fresh.end();
  assert.equal(after.version, config.newVersion);
  assert.equal(after.settings.scale, '3');
  assert.equal(after.settings.name, 'ADA');

  // The folder holds the new package's files, byte for byte; update-files.txt names exactly them.
  const files = await packageFiles(newZip);
  const topFiles = [...files.keys()].filter((name) => !name.includes('/')).sort();
  assert.equal(
    fs.readFileSync(path.join(folder, 'update-files.txt'), 'utf8'),
    topFiles.map((name) => name + '\n').join(''),
  );
  for (const name of topFiles) {
    assert.equal(sha256(fs.readFileSync(path.join(folder, name))), sha256(files.get(name)), name);
  }
  assert.ok(fs.statSync(launcher).mode & 0o100, 'the new launcher is executable');
  // The player's settings and saves are as they were.
  const now = digests(folder);
  for (const [name, digest] of Object.entries(player)) assert.equal(now[name], digest, name);
  assert.deepEqual(
    fs.readdirSync(folder).filter((name) => name.endsWith('.old')),
    [],
  );
});

test('install-desktop-entry puts a valid entry, the icons and the metainfo in the user data folder', async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-desktop-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  // A folder name with the characters a desktop entry must escape.
  const unpacked = path.join(work, 'games & $tuff "100%"');
  await run('unzip', [
    '-q',
    releaseFile(config.newVersion, `VelmoorQuenra-${config.newVersion}-linux.zip`),
    '-d',
    unpacked,
  ]);
  const folder = path.join(unpacked, 'Velmoor Quenra');
  const data = path.join(work, 'share');
  const env = { PATH: process.env.PATH, HOME: work, XDG_DATA_HOME: data };
  await run(path.join(folder, 'install-desktop-entry'), [], { env });

  const id = 'net.velmoor_quenra.launcher';
  const entry = path.join(data, 'applications', `${id}.desktop`);
  const { stdout, stderr } = await run('desktop-file-validate', [entry]);
  assert.equal(stdout + stderr, '');
  const text = fs.readFileSync(entry, 'utf8');
  assert.match(text, /^Exec="(.*)"$/m);
  // The Exec line's program, unescaped as a desktop reads it, is the launcher in that folder.
  const exec = /^Exec="(.*)"$/m
    .exec(text)[1]
    .replace(/\\\\/g, '\\')
    .replace(/\\(["`$\\])/g, '$1')
    .replace(/%%/g, '%');
  assert.equal(exec, path.join(folder, 'velmoor-quenra'));
  assert.match(text, new RegExp(`^Icon=${id}$`, 'm'));
  for (const size of [16, 24, 32, 48, 64, 128, 256]) {
    const icon = path.join(data, 'icons', 'hicolor', `${size}x${size}`, 'apps', `${id}.png`);
    const { stdout: identified } = await run('identify', ['-format', '%w %h', icon]);
    assert.equal(identified, `${size} ${size}`);
  }
  assert.ok(fs.existsSync(path.join(data, 'icons', 'hicolor', 'scalable', 'apps', `${id}.svg`)));
  const metainfo = path.join(data, 'metainfo', `${id}.metainfo.xml`);
  const validated = await run('appstreamcli', ['validate', '--no-net', '--pedantic', metainfo]);
  assert.match(validated.stdout, /Validation was successful/);
  assert.match(fs.readFileSync(metainfo, 'utf8'), new RegExp(`<release version="${config.newVersion}"`));

  await run(path.join(folder, 'install-desktop-entry'), ['--remove'], { env });
  assert.ok(!fs.existsSync(entry));
  assert.ok(!fs.existsSync(metainfo));
});
