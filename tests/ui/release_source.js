// A release source on loopback for the page's update tests: GitHub's release object (or the
// backup's manifest, which has no notes) at /latest, and the package at /package.zip. The package
// can be held part-way, so that the page shows the download's progress while the install waits.
// Its digest never matches, so an install always fails as a damaged download and the launcher
// under test never restarts.
'use strict';

const http = require('node:http');

const DAMAGED_DIGEST = 'ab'.repeat(32);

// options: version, notes, published, form ('github' or 'manifest'), failWith (an HTTP status for
// /latest), body (the package's bytes), sendLength (false: no Content-Length), size (the release's),
// holdAfter (bytes sent before the package waits for release()), holdLatest (true: /latest answers
// only after release()).
async function releaseSource(options = {}) {
  const o = {
    version: '0.9.0',
    notes: '',
    published: '',
    form: 'github',
    body: Buffer.alloc(3 * 1048576, 7),
    sendLength: true,
    holdAfter: null,
    holdLatest: false,
    ...options,
  };
  let releaseHeld;
  const held = new Promise((resolve) => {
    releaseHeld = resolve;
  });
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    const base = `http://127.0.0.1:${server.address().port}`;
    if (request.url === '/latest') {
      if (o.failWith) {
        response.writeHead(o.failWith, { 'content-type': 'text/plain' });
        response.end('no');
        return;
      }
      const answer = () => {
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end(JSON.stringify(o.form === 'manifest' ? manifest(o, base) : githubRelease(o, base)));
      };
      if (o.holdLatest) held.then(answer);
      else answer();
      return;
    }
    if (request.url === '/package.zip') {
      const headers = { 'content-type': 'application/zip' };
      if (o.sendLength) headers['content-length'] = String(o.body.length);
      response.writeHead(200, headers);
      if (o.holdAfter === null) {
        response.end(o.body);
        return;
      }
      response.write(o.body.subarray(0, o.holdAfter));
      held.then(() => response.end(o.body.subarray(o.holdAfter)));
      return;
    }
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/latest`;
  return {
    url,
    requests,
    release: () => releaseHeld(),
    close: () => {
      releaseHeld();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

function githubRelease(o, base) {
  return {
    tag_name: 'v' + o.version,
    html_url: 'https://github.com/velmoor-quenra/velmoor-quenra/releases/tag/v' + o.version,
    body: o.notes,
    published_at: o.published,
    assets: [
      {
        name: `VelmoorQuenra-${o.version}-linux.zip`,
        browser_download_url: base + '/package.zip',
        size: o.size === undefined ? o.body.length : o.size,
        digest: 'sha256:' + DAMAGED_DIGEST,
      },
    ],
  };
}

function manifest(o, base) {
  return {
    version: o.version,
    page: 'https://github.com/velmoor-quenra/velmoor-quenra/releases/latest',
    platforms: { linux: { url: base + '/package.zip', sha256: DAMAGED_DIGEST, size: o.size || 0 } },
  };
}

module.exports = { releaseSource };
