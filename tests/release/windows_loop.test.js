// The update loop on Windows, under Wine in a prefix of the test's own: the old release's
// installer, run silently, installs for the user alone; the installed launcher keeps the player's
// data in the per-user folder, installs the new release from the loopback release source and the
// uninstall entry then names the new version; the silent uninstaller removes every installed file
// and the entry and keeps the player's data unless told to remove it.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { spawn } = require('node:child_process');

const {
  config,
  releaseFile,
  sha256,
  signatureOf,
  releaseSource,
  StdioHost,
  within,
  waitFor,
  packageFiles,
  digests,
  writePlayerFiles,
} = require('./support.js');

// The programs running in a Wine prefix, Wine's own services in C:\windows and its server aside:
// the command lines of the processes whose environment names the prefix.
function programsOf(prefix) {
  const programs = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let environment, commandLine;
    try {
      environment = fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      commandLine = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').replace(/\0/g, ' ').trim();
    } catch {
      continue; // ended meanwhile, or not ours to read
    }
    if (!environment.includes(`WINEPREFIX=${prefix}`)) continue;
    if (/^c:\\windows\\/i.test(commandLine) || /wineserver/.test(commandLine)) continue;
    programs.push(commandLine);
  }
  return programs;
}

const uninstallKey =
  'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\' + config.installerId + '_is1';

test('the Windows installer, an update through the installed launcher, and the uninstaller', async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-windows-loop-'));
  const env = {
    PATH: process.env.PATH,
    HOME: process.env.HOME,
    USER: process.env.USER || 'player',
    WINEPREFIX: path.join(work, 'prefix'),
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
  };
  // Runs a Wine command to its end; its output comes through files, as a program Wine starts on
  // the way (its desktop, its services) outlives the command and would hold a pipe open.
  let commands = 0;
  const command = async (program, args) => {
    const files = ['out', 'err'].map((name) => path.join(work, `command-${++commands}.${name}`));
    const [out, err] = files.map((file) => fs.openSync(file, 'w'));
    const code = await new Promise((resolve, reject) => {
      const child = spawn(program, args, { env, stdio: ['ignore', out, err] });
      child.on('error', reject);
      child.on('exit', resolve);
    }).finally(() => [out, err].forEach((fd) => fs.closeSync(fd)));
    const [stdout, stderr] = files.map((file) => fs.readFileSync(file, 'utf8'));
    if (code !== 0) throw new Error(`${program} ${args.join(' ')}: exit code ${code}\n${stderr}`);
    return { stdout, stderr };
  };
  const wine = (...args) => command('wine', args);
  // One wineserver for the whole test. Left to itself, Wine starts a server for each command
  // that ends as soon as the command's programs do, and a command that starts while the server
  // ends fails at once (exit code 1, nothing said).
  fs.mkdirSync(env.WINEPREFIX);
  await command('wineserver', ['-p']);
  t.after(async () => {
    await command('wineserver', ['-k']).catch(() => {});
    fs.rmSync(work, { recursive: true, force: true });
  });
  // Waits until every program of the prefix has ended (an uninstaller runs a copy of itself, an
  // update starts the new launcher), Wine's own services in C:\windows aside: the server that
  // keeps running keeps them too.
  const settle = () =>
    waitFor('the prefix\'s programs to end', () => programsOf(env.WINEPREFIX).length === 0, 120000).catch(
      (error) => {
        throw new Error(`${error.message}; still running: ${programsOf(env.WINEPREFIX).join(' | ')}`);
      },
    );
  const unix = async (windowsPath) => (await command('winepath', ['-u', windowsPath])).stdout.trim();
  const variable = async (name) => (await wine('cmd', '/c', `echo %${name}%`)).stdout.trim();
  // The uninstall entry's values, or null when it does not exist.
  const entry = async () => {
    const answer = await wine('reg', 'query', uninstallKey).catch(() => null);
    if (!answer) return null;
    const values = {};
    for (const line of answer.stdout.split(/\r?\n/)) {
      const match = /^\s+(\S+)\s+REG_\w+\s+(.*)$/.exec(line);
      if (match) values[match[1]] = match[2];
    }
    return values;
  };

  await wine('wineboot', '--init');
  await settle();
  const source = await releaseSource();
  t.after(() => source.close());

  // The old release's installer, silently.
  await wine(releaseFile(config.oldVersion, `VelmoorQuenra-${config.oldVersion}-win-setup.exe`), '/S');
  await settle();
  const installed = await entry();
  assert.ok(installed, `no uninstall entry ${uninstallKey}`);
  const localAppData = await variable('LOCALAPPDATA');
  const appData = await variable('APPDATA');
  const folder = await unix(installed.InstallLocation);
  assert.equal(installed.InstallLocation, `${localAppData}\\Programs\\Velmoor Quenra`);
  assert.deepEqual(
    {
      DisplayName: installed.DisplayName,
      DisplayVersion: installed.DisplayVersion,
      Publisher: installed.Publisher,
      UninstallString: installed.UninstallString,
      DisplayIcon: installed.DisplayIcon,
    },
    {
      DisplayName: 'Velmoor Quenra',
      DisplayVersion: config.oldVersion,
      Publisher: 'The Velmoor Quenra project',
      UninstallString: `"${installed.InstallLocation}\\uninstall.exe"`,
      DisplayIcon: `${installed.InstallLocation}\\velmoor-quenra.ico`,
    },
  );
  const oldFiles = await packageFiles(
    releaseFile(config.oldVersion, `VelmoorQuenra-${config.oldVersion}-win.zip`),
  );
  for (const [name, bytes] of oldFiles) {
    assert.equal(sha256(fs.readFileSync(path.join(folder, name))), sha256(bytes), name);
  }
  for (const name of ['installed.txt', 'uninstall.exe', 'velmoor-quenra.ico']) {
    assert.ok(fs.existsSync(path.join(folder, name)), name);
  }
  const shortcut = path.join(
    await unix(appData),
    'Microsoft',
    'Windows',
    'Start Menu',
    'Programs',
    'Velmoor Quenra.lnk',
  );
  assert.ok(fs.existsSync(shortcut), 'the Start-menu entry');

  // The installed copy's data folder is the per-user one; the player's files wait there.
  const dataFolder = path.join(await unix(appData), 'Velmoor Quenra');
  writePlayerFiles(dataFolder);
  const player = digests(dataFolder);
  const launcher = path.join(folder, 'velmoor-quenra.exe');
  const old = new StdioHost('wine', [launcher, '--stdio'], { env });
  t.after(() => old.kill());
  const snapshot = await old.call('snapshot');
  assert.equal(snapshot.version, config.oldVersion);
  // The settings and play time read are those of the per-user folder, and nothing was made
  // beside the program (a launcher using its own folder would have created vkt.ini there).
  assert.equal(snapshot.settings.scale, '3');
  assert.equal(snapshot.played, 5400);
  assert.ok(!fs.existsSync(path.join(folder, 'vkt.ini')), 'the installed copy wrote beside itself');

  const { release, newer } = await old.call('check_update');
  assert.equal(newer, true);
  assert.equal(release.version, config.newVersion);
  const newZip = releaseFile(config.newVersion, `VelmoorQuenra-${config.newVersion}-win.zip`);
  assert.equal(release.url, `${source.downloads}VelmoorQuenra-${config.newVersion}-win.zip`);
  assert.equal(release.sha256, sha256(fs.readFileSync(newZip)));
  assert.equal(release.signature, signatureOf(newZip));
  const id = old.send('install_update', { release });
  assert.equal(await within(90000, old.exited, 'the install'), 0, old.stderr);
  assert.ok(!old.answers.has(id), `install_update answered: ${JSON.stringify(old.answers.get(id))}`);
  // The new launcher, at its start, deletes the running program that the install moved aside.
  await settle();
  await waitFor('velmoor-quenra.exe.old to go', () => !fs.existsSync(`${launcher}.old`));

  const fresh = new StdioHost('wine', [launcher, '--stdio'], { env });
  t.after(() => fresh.kill());
  assert.equal((await fresh.call('snapshot')).version, config.newVersion);
  await fresh.end();
  await settle();
  assert.equal((await entry()).DisplayVersion, config.newVersion);
  const newFiles = await packageFiles(newZip);
  assert.equal(
    fs.readFileSync(path.join(folder, 'update-files.txt'), 'utf8'),
    [...newFiles.keys()].sort().map((name) => name + '\n').join(''),
  );
  for (const [name, bytes] of newFiles) {
    assert.equal(sha256(fs.readFileSync(path.join(folder, name))), sha256(bytes), name);
  }

  // The silent uninstaller: no installed file, no entry, no Start-menu entry; the data stays.
  await wine(path.join(folder, 'uninstall.exe'), '/S');
  await settle();
  assert.ok(!fs.existsSync(folder), `left behind: ${fs.existsSync(folder) && fs.readdirSync(folder)}`);
  assert.equal(await entry(), null);
  assert.ok(!fs.existsSync(shortcut), 'the Start-menu entry stayed');
  const kept = digests(dataFolder);
  for (const [name, digest] of Object.entries(player)) assert.equal(kept[name], digest, name);

  // Asked to, it removes the player's data too.
  await wine(releaseFile(config.newVersion, `VelmoorQuenra-${config.newVersion}-win-setup.exe`), '/S');
  await settle();
  assert.equal((await entry()).DisplayVersion, config.newVersion);
  await wine(path.join(folder, 'uninstall.exe'), '/S', '/REMOVEDATA');
  await settle();
  assert.ok(!fs.existsSync(folder));
  assert.ok(!fs.existsSync(dataFolder), 'the data folder stayed although asked to go');
});
