// The native side's sentences in the player's language: an update check that fails at start, a
// remembered file that isn't a disc image, a chosen one that isn't either (with the file dialog's
// title in the player's language), and the English text wherever the tables don't know a code.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { closeBrowser } = require('./harness');
const { discImage, openPlay, footerReads } = require('./helpers');
const { openPhone } = require('./phone_host');

test.after(closeBrowser);

// A file that holds no ISO 9660 volume, and an update source on loopback that refuses connections.
const notADisc = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-words-')), 'notes.iso');
fs.writeFileSync(notADisc, 'n'.repeat(64 * 1024));

async function refusingSource() {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/latest.json`;
  await new Promise((resolve) => server.close(resolve));
  return url;
}

const CHECK = {
  de: 'Deine Update-Quelle war nicht erreichbar (die Verbindung wurde abgelehnt). Du kannst 0.8.12 trotzdem spielen.',
  ja: 'アップデート元に接続できませんでした（接続が拒否されました）。0.8.12 はこのままプレイできます。',
  en: "Couldn't reach your update source (the connection was refused). You can still play 0.8.12.",
};
const NOT_A_DISC = {
  de: 'Das ist kein Disc-Image (kein ISO-9660-Volume darin).',
  ja: 'ディスクイメージではありません（ISO 9660 ボリュームがありません）。',
  en: "It isn't a disc image (no ISO 9660 volume in it).",
};

for (const code of ['de', 'ja']) {
  test(`a failed update check at start reads in the player's language, its kind of failure too (${code})`, async () => {
    const h = await openPlay({
      languages: [code],
      settings: { iso: discImage('reference'), auto_update: 'ask' },
      env: { VKT_UPDATE_URL: await refusingSource() },
    });
    try {
      await footerReads(h, CHECK[code]);
      await h.page.evaluate(() => document.fonts.ready);
      await h.screenshot(`native-words-${code}-check`);
    } finally {
      await h.close();
    }
  });
}

test('a failed update check is said again in the language the player switches to', async () => {
  const h = await openPlay({
    languages: ['de'],
    settings: { iso: discImage('reference'), auto_update: 'ask' },
    env: { VKT_UPDATE_URL: await refusingSource() },
  });
  try {
    await footerReads(h, CHECK.de);
    await h.page.click('.nav [data-page="settings"]');
    await h.page.click('#tabs [data-tab="game"]');
    await h.page.locator('#rows .row[data-row="language"] select').selectOption('en');
    // The flash of the saved choice comes first; the footer's line follows in English.
    await footerReads(h, CHECK.en);
  } finally {
    await h.close();
  }
});

test('a remembered file that is no disc image, and a chosen one, read in German; the dialog asks in German', async () => {
  const h = await openPlay({ languages: ['de'], settings: { iso: notADisc, auto_update: 'off' } });
  try {
    assert.equal(await h.page.evaluate(() => $('first-step').textContent), NOT_A_DISC.de);
    await h.screenshot('native-words-de-disc');

    h.answerDialog(notADisc);
    await h.page.click('#primary');
    await footerReads(h, NOT_A_DISC.de);
    const pick = h.sent.find((c) => c.call === 'pick_disc');
    assert.deepEqual(
      { title: pick.args.title, filter: pick.args.filter },
      { title: 'Wähle dein Disc-Image von Velmoor Torvane (USA)', filter: 'Disc-Images' },
    );
  } finally {
    await h.close();
  }
});

test('another release of the game reads in Japanese, its address a link button in Japanese', async () => {
  const h = await openPlay({ languages: ['ja'], settings: { iso: discImage('other'), auto_update: 'off' } });
  try {
    const hint = await h.page.evaluate(() => ({
      text: $('first-step').textContent,
      link: $('first-step').querySelector('button.link').textContent,
    }));
    assert.deepEqual(hint, {
      text: 'これは欧州版ディスク（QVES-51870）です。Velmoor Quenra は今のところ北米版ディスク（QVUS-40418）が必要です。 他の版について詳しく',
      link: '他の版について詳しく',
    });
    await h.screenshot('native-words-ja-release');
  } finally {
    await h.close();
  }
});

test('through the message bridge too: a native answer with its coded form reads in German', async () => {
  const phone = await openPhone({ languages: ['de'] });
  try {
    await phone.page.waitForFunction(() => window.vktBoot && vktBoot.started);
    const shown = await phone.page.evaluate(() => bridge.call('check_disc', {}).then(() => 'answered', (error) => errorText(error)));
    assert.equal(shown, 'Es ist kein Disc-Image gewählt.');
  } finally {
    await phone.close();
  }
});

test('the page falls back to the English text when its tables lack a code, and still shows coded errors of its own', async () => {
  const h = await openPlay({ languages: ['de'], settings: { auto_update: 'off' } });
  try {
    const shown = await h.page.evaluate(() => ({
      unknown: errorText({ code: 'native.fromTheFuture', params: {}, message: 'A sentence from a newer launcher.' }),
      unknownWord: errorText({
        code: 'native.server.unreachable',
        params: { why: { code: 'native.why.fromTheFuture', params: {} } },
        message: "Couldn't reach the race server (a new failure).",
      }),
      known: errorText({ code: 'native.disc.noVolume', params: {}, message: 'x' }),
      gate: errorText({ code: 'footer.handoffBusy', params: {} }),
      text: errorText('plain text'),
    }));
    assert.deepEqual(shown, {
      unknown: 'A sentence from a newer launcher.',
      unknownWord: "Couldn't reach the race server (a new failure).",
      known: NOT_A_DISC.de,
      gate: await h.page.evaluate(() => t('footer.handoffBusy')),
      text: 'plain text',
    });
  } finally {
    await h.close();
  }
});
