#!/usr/bin/env node
// Local stand-in for the replay-assets endpoint of the Kestrovan API, for tests,
// benchmarks and trying the tool out. Listens on 127.0.0.1 only: plain HTTP, and
// HTTPS with HTTP/2 and HTTP/1.1 offered through ALPN, under a throw-away test CA.
// Its options are in `usage` below (node server.js --help).
//
// Prints one JSON line on stdout once listening, the CA's path absolute:
//   {"http_port":N,"https_port":N,"ca_file":"/ABSOLUTE/DIR/ca.pem"}
//
// Tests steer it through /__control/:
//   POST /__control/script   JSON list of next answers, each
//                            {status, body (base64), headers [[name,value]...],
//                             delay_ms, location, close_mid_answer,
//                             drop_without_answer, gzip, gzip_drop_tail,
//                             pad_bytes, pad_byte (the byte the padding is made of, 0 to
//                             255; "x" when absent), close_after_bytes,
//                             announced_length (a Content-Length of this many bytes, then
//                             only the body and a connection held open),
//                             stale_length (HTTP/1.1: the body sent chunked under a
//                             Content-Length of this many bytes as well, which the
//                             chunked coding overrides),
//                             reason (HTTP/1.1: the status line's reason phrase, in place
//                             of the usual one for the status),
//                             endless (the body, or 64 KiB of "x", sent over and over
//                             without end; gzip-coded with gzip),
//                             await_requests (answer once this many requests arrived in all;
//                             408 with an error instead when they have not within
//                             await_limit_ms, 10 s when absent),
//                             until_released (answer only after POST /__control/release),
//                             hash_body (the body only hashed and counted as it arrives,
//                             never held: a body of gigabytes; listed without its bytes)}
//   GET  /__control/requests every request seen: method, path, headers, body_sha256 and
//                            body_size (of the body that arrived), body (base64, only with
//                            --keep-bodies), version, connection, refused (reset with
//                            REFUSED_STREAM, body unread), received_ms (when it was whole,
//                            in ms since the epoch)
//   POST /__control/release  lets every answer held by until_released go: {released: N}
//   POST /__control/reset    forgets the script and the requests
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const http2 = require('node:http2');
const path = require('node:path');
const util = require('node:util');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const busboy = require('busboy');

const usage = `Usage: node server.js --state-dir DIR [option...]

Answers like the replay-assets endpoint on 127.0.0.1, over plain HTTP and over HTTPS
(HTTP/2 and HTTP/1.1) under a throw-away test CA. Once listening it prints one line:
  {"http_port":N,"https_port":N,"ca_file":"/ABSOLUTE/DIR/ca.pem"}
Trust that CA through SSL_CERT_FILE.

  --state-dir DIR      where the test CA, its server certificate and the uploaded
                       assets are kept (made when missing); required
  --http-port N        plain HTTP port (default 0: any free port)
  --https-port N       HTTPS port (default 0: any free port)
  --keep-bodies        list each request's whole body on /__control/requests;
                       without it only the body's SHA-256 and size are kept

Connection faults that real servers cause on purpose (N = 0, the default, turns each off):
  --goaway-after N     an HTTP/2 connection ends with GOAWAY (NO_ERROR, last-stream-id
                       the last stream it handled) once it has handled N streams
  --refuse-every N     every Nth upload stream is reset with REFUSED_STREAM, unread
  --idle-close-ms N    an idle HTTP/1.1 keep-alive connection is closed after N ms
  --first-connection-answers N
                       the first HTTP/2 connection answers its first N upload streams,
                       then sends GOAWAY naming the last of them and refuses
                       (REFUSED_STREAM, unread) every other stream it had or gets
  --first-connection-hold-ms N
                       with --first-connection-answers, each answer of the first
                       connection waits N ms after its upload is read, so that the
                       uploads a slow client (an emulated one) starts meanwhile are on
                       that connection when it sends GOAWAY
  --later-connections-drop-ms N
                       with --first-connection-answers, every later HTTP/2 connection reads each
                       upload whole and is dropped N ms later without an answer: the
                       client cannot tell whether those uploads were stored

  -h, --help           show this text and exit
`;

// Options that take a whole number, with the largest value each allows: a port's, or for
// times the largest delay setTimeout takes (a larger one fires at once), ample for counts.
const maxDelay = 2 ** 31 - 1;
const numberOptions = {
  'http-port': 65535, 'https-port': 65535, 'goaway-after': maxDelay, 'refuse-every': maxDelay,
  'idle-close-ms': maxDelay, 'first-connection-answers': maxDelay, 'first-connection-hold-ms': maxDelay,
  'later-connections-drop-ms': maxDelay,
};

// A mistake on the command line: one line on stderr and exit status 2, no stack trace.
class UsageError extends Error {}

function parseOptions(argv) {
  const optionTypes = {
    'state-dir': { type: 'string' },
    'keep-bodies': { type: 'boolean' },
    help: { type: 'boolean', short: 'h' },
  };
  for (const name of Object.keys(numberOptions)) optionTypes[name] = { type: 'string' };
  let values;
  try {
    ({ values } = util.parseArgs({ args: argv, options: optionTypes, strict: true, allowPositionals: false }));
  } catch (err) {
    // Node's text may go on over several sentences and lines; its first sentence names the fault.
    throw new UsageError(err.message.split(/\.(?:\s|$)/)[0]);
  }
  if (values.help) return { help: true };
  const number = (name) => {
    const text = values[name] ?? '0';
    const value = Number(text);
    if (!/^[0-9]+$/.test(text) || value > numberOptions[name]) {
      throw new UsageError(`--${name} takes a whole number from 0 to ${numberOptions[name]}, not '${text}'`);
    }
    return value;
  };
  if (!values['state-dir']) throw new UsageError('--state-dir DIR is required');
  return {
    // Absolute, so that the CA path it prints works from any directory.
    stateDir: path.resolve(values['state-dir']),
    keepBodies: values['keep-bodies'] ?? false,
    httpPort: number('http-port'),
    httpsPort: number('https-port'),
    goawayAfter: number('goaway-after'),
    refuseEvery: number('refuse-every'),
    idleCloseMs: number('idle-close-ms'),
    firstConnectionAnswers: number('first-connection-answers'),
    firstConnectionHoldMs: number('first-connection-hold-ms'),
    laterConnectionsDropMs: number('later-connections-drop-ms'),
  };
}

// Ends the process with one line on stderr, for faults a person running it by hand can fix.
function fail(message, status) {
  process.stderr.write(`stand-in: ${message}\n`);
  process.exit(status);
}

// A test CA and a server certificate for localhost, 127.0.0.1 and stand-in.test (a name tests
// resolve through a hosts file or a loopback DNS server), made once per state directory.
function makeCertificates(dir) {
  const file = (name) => path.join(dir, name);
  if (!fs.existsSync(file('server.pem'))) {
    const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
    openssl('req', '-x509', ...ec, '-keyout', file('ca.key'), '-out', file('ca.pem'),
      '-days', '2', '-subj', '/CN=kestrovan stand-in test CA');
    openssl('req', ...ec, '-keyout', file('server.key'), '-out', file('server.csr'),
      '-subj', '/CN=localhost');
    fs.writeFileSync(file('server.ext'), 'subjectAltName=DNS:localhost,DNS:stand-in.test,IP:127.0.0.1\n');
    openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
      '-CAcreateserial', '-days', '2', '-extfile', file('server.ext'), '-out', file('server.pem'));
  }
  return { ca: file('ca.pem'), key: fs.readFileSync(file('server.key')), cert: fs.readFileSync(file('server.pem')) };
}

let options;
try {
  options = parseOptions(process.argv.slice(2));
} catch (err) {
  if (!(err instanceof UsageError)) throw err;
  fail(`${err.message} (see --help)`, 2);
}
if (options.help) {
  process.stdout.write(usage);
  process.exit(0);
}
let certificates;
try {
  fs.mkdirSync(path.join(options.stateDir, 'assets'), { recursive: true });
  certificates = makeCertificates(options.stateDir);
} catch (err) {
  fail(`cannot prepare the state directory ${options.stateDir}: ${String(err.stderr ?? '').trim() || err.message}`, 1);
}

let script = [];
let seen = [];
// The sends of answers waiting for /__control/release.
let unreleased = [];
let connections = 0;
let uploadStreams = 0;

// An HTTP/2 request's socket is a proxy that forwards property reads to the real socket.
function numberConnection(socket) { socket.kestrovanConnection = ++connections; }

function sendJson(res, status, value) {
  // busboy may report an error and then close; the first answer stands.
  if (res.headersSent) return;
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': body.length });
  res.end(body);
}

function handleControl(req, res, body) {
  if (req.method === 'POST' && req.url === '/__control/script') {
    script = script.concat(JSON.parse(body.toString('utf8')));
    return sendJson(res, 200, { queued: script.length });
  }
  if (req.method === 'GET' && req.url === '/__control/requests') return sendJson(res, 200, seen);
  if (req.method === 'POST' && req.url === '/__control/release') {
    const released = unreleased;
    unreleased = [];
    for (const send of released) send();
    return sendJson(res, 200, { released: released.length });
  }
  if (req.method === 'POST' && req.url === '/__control/reset') {
    script = [];
    seen = [];
    unreleased = [];
    return sendJson(res, 200, {});
  }
  sendJson(res, 404, { error: 'unknown control request' });
}

function abortConnection(req, res) {
  if (res.stream) res.stream.session.destroy();
  else req.socket.destroy();
}

// Sends `head` (a JSON object's text without its closing brace), then `,"pad":"`, `size`
// bytes of `byte` and `"}`, a chunk at a time, so a huge answer is never held whole.
function sendPadded(res, status, head, size, byte) {
  const tail = Buffer.from('"}');
  const start = Buffer.concat([head, Buffer.from(',"pad":"')]);
  res.writeHead(status, { 'content-length': start.length + size + tail.length });
  res.write(start);
  const chunk = Buffer.alloc(1 << 20, byte);
  let left = size;
  const pump = () => {
    while (left > 0) {
      const piece = left >= chunk.length ? chunk : chunk.subarray(0, left);
      left -= piece.length;
      if (!res.write(piece)) return res.once('drain', pump);
    }
    res.end(tail);
  };
  pump();
}

// Streams `piece` over and over, chunked (gzip-coded when asked), until the client goes away.
function sendEndless(res, status, piece, gzip) {
  const chunk = piece.length > 0 ? piece : Buffer.alloc(64 << 10, 'x');
  if (gzip) res.setHeader('content-encoding', 'gzip');
  res.writeHead(status);
  const out = gzip ? zlib.createGzip() : res;
  if (gzip) out.pipe(res);
  let open = true;
  res.on('close', () => {
    open = false;
    if (gzip) out.destroy();
  });
  const pump = () => {
    while (open) {
      if (!out.write(chunk)) return out.once('drain', pump);
    }
  };
  pump();
}

function playScripted(req, res, answer) {
  const raw = Buffer.from(answer.body ?? '', 'base64');
  let body = raw;
  const headers = [...(answer.headers ?? [])];
  if (answer.location !== undefined) headers.push(['location', answer.location]);
  if (answer.gzip || answer.gzip_drop_tail !== undefined) {
    body = zlib.gzipSync(body);
    // A complete message whose gzip stream breaks off: the connection stays open.
    if (answer.gzip_drop_tail !== undefined) body = body.subarray(0, Math.max(0, body.length - answer.gzip_drop_tail));
    headers.push(['content-encoding', 'gzip']);
  }
  const status = answer.status ?? 200;
  const send = () => {
    if (answer.drop_without_answer) return abortConnection(req, res);
    for (const [name, value] of headers) res.setHeader(name, value);
    // HTTP/2 has no reason phrase.
    if (answer.reason !== undefined && !req.stream) res.statusMessage = answer.reason;
    if (answer.close_mid_answer) {
      // Promise more than is sent, then drop the connection half-way.
      res.writeHead(status, { 'content-length': body.length + 1000 });
      res.write(body.subarray(0, Math.floor(body.length / 2)), () => abortConnection(req, res));
      return;
    }
    if (answer.pad_bytes !== undefined) {
      const head = body.subarray(0, body.lastIndexOf('}'));
      return sendPadded(res, status, head, answer.pad_bytes, answer.pad_byte ?? 0x78 /* "x" */);
    }
    if (answer.endless) return sendEndless(res, status, raw, answer.gzip);
    if (answer.stale_length !== undefined) {
      res.writeHead(status, { 'transfer-encoding': 'chunked', 'content-length': answer.stale_length });
      return res.end(body);
    }
    if (answer.announced_length !== undefined) {
      // Promises far more than it sends, then holds the connection open.
      res.writeHead(status, { 'content-length': answer.announced_length });
      return res.write(body);
    }
    res.writeHead(status, { 'content-length': body.length });
    res.end(body);
  };
  const count = answer.await_requests ?? 0;
  const limitMs = answer.await_limit_ms ?? 10000;
  const heldInVain = () =>
    sendJson(res, 408, { error: `held ${limitMs} ms for ${count} requests, ${seen.length} arrived` });
  const delayed = () => setTimeout(send, answer.delay_ms ?? 0);
  const released = () => (answer.until_released ? unreleased.push(delayed) : delayed());
  whenRequestsSeen(count, limitMs, released, heldInVain);
}

// Calls `then` once `count` requests have arrived in all, else `giveUp` after limitMs: a client
// that never sends them together (one upload at a time) gets a failure instead of the scripted
// answer, so a test of uploads side by side fails in bounded time rather than passing.
function whenRequestsSeen(count, limitMs, then, giveUp) {
  const until = Date.now() + limitMs;
  const check = () => {
    if (seen.length >= count) return then();
    if (Date.now() >= until) return giveUp();
    setTimeout(check, 5);
  };
  check();
}

const uploadPath = /^\/\/?v1\/orgs\/([^/]+)\/apps\/([^/]+)\/replay-assets\/$/;

function ownUrl(req, digest) {
  const scheme = req.socket.encrypted ? 'https' : 'http';
  const port = req.socket.encrypted ? httpsServer.address().port : httpServer.address().port;
  return `${scheme}://127.0.0.1:${port}/assets/${digest}`;
}

function handleUpload(req, res, body, org, app) {
  const auth = req.headers.authorization ?? '';
  const fields = auth.startsWith('Token ') ? auth.slice('Token '.length).split(':') : [];
  if (fields.length !== 3 || fields[0] !== org || fields[1] !== app || fields[2] === '') {
    return sendJson(res, 401, { error: 'invalid token for this organisation and application' });
  }
  let parser;
  try {
    parser = busboy({ headers: req.headers });
  } catch (err) {
    return sendJson(res, 400, { error: `bad multipart body: ${err.message}` });
  }
  const files = [];
  let otherParts = 0;
  parser.on('file', (name, stream) => {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', () => files.push({ name, content: Buffer.concat(chunks) }));
  });
  parser.on('field', () => { otherParts += 1; });
  parser.on('error', (err) => sendJson(res, 400, { error: `bad multipart body: ${err.message}` }));
  parser.on('close', () => {
    if (files.length !== 1 || files[0].name !== 'asset' || otherParts !== 0) {
      return sendJson(res, 400, { error: 'the body must hold exactly one file part named "asset"' });
    }
    const digest = crypto.createHash('sha256').update(files[0].content).digest('hex');
    const stored = path.join(options.stateDir, 'assets', digest);
    // Content-addressed: the same content is already stored under the same name.
    if (!fs.existsSync(stored)) fs.writeFileSync(stored, files[0].content);
    sendJson(res, 201, { cached_asset_url: ownUrl(req, digest) });
  });
  parser.end(body);
}

function serveAsset(res, digest) {
  const file = path.join(options.stateDir, 'assets', digest);
  if (!/^[0-9a-f]{64}$/.test(digest) || !fs.existsSync(file)) return sendJson(res, 404, { error: 'no such asset' });
  const content = fs.readFileSync(file);
  res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': content.length });
  res.end(content);
}

// `body` is the whole body, or only its {sha256, size} when it was never held (hash_body).
function record(req, body, refused = false) {
  const held = Buffer.isBuffer(body);
  seen.push({
    method: req.method,
    path: req.url,
    headers: pairs(req.rawHeaders),
    body_sha256: held ? crypto.createHash('sha256').update(body).digest('hex') : body.sha256,
    body_size: held ? body.length : body.size,
    // Whole bodies only when asked: a long run of uploads would otherwise hold them all.
    ...(options.keepBodies && held && { body: body.toString('base64') }),
    version: req.httpVersion,
    connection: req.connectionId,
    refused,
    received_ms: Date.now(),
  });
}

function handle(req, res, body) {
  if (req.url.startsWith('/__control/')) return handleControl(req, res, body);
  record(req, body);
  if (script.length > 0) return playScripted(req, res, script.shift());
  const upload = uploadPath.exec(req.url);
  if (upload && req.method === 'POST') return handleUpload(req, res, body, upload[1], upload[2]);
  const asset = /^\/assets\/([^/]+)$/.exec(req.url);
  if (asset && req.method === 'GET') return serveAsset(res, asset[1]);
  sendJson(res, 404, { error: 'not found' });
}

function pairs(flat) {
  const out = [];
  for (let i = 0; i < flat.length; i += 2) out.push([flat[i], flat[i + 1]]);
  return out;
}

// Takes the next answer at the start of a request, and drops the connection as soon as
// `limit` bytes of the body have arrived: the client is cut off in the middle of its upload.
// The request is logged with the part of its body that arrived.
function cutOffUpload(req, res, limit) {
  script.shift();
  const chunks = [];
  let received = 0;
  let cut = false;
  const cutNow = () => {
    if (cut) return;
    cut = true;
    record(req, Buffer.concat(chunks));
    abortConnection(req, res);
  };
  req.on('data', (chunk) => {
    chunks.push(chunk);
    received += chunk.length;
    if (received >= limit) cutNow();
  });
  req.on('end', cutNow);
}

// Takes the next answer at the start of a request and keeps only its body's SHA-256 and size,
// taken as the body arrives: an upload of gigabytes is never held.
function hashUpload(req, res) {
  const answer = script.shift();
  const hash = crypto.createHash('sha256');
  let size = 0;
  req.on('data', (chunk) => {
    hash.update(chunk);
    size += chunk.length;
  });
  req.on('end', () => {
    if (req.aborted) return;
    record(req, { sha256: hash.digest('hex'), size });
    playScripted(req, res, answer);
  });
}

// Whether this HTTP/2 stream is one that --refuse-every turns away.
function isRefused(req) {
  if (!options.refuseEvery || !req.stream || req.url.startsWith('/__control/')) return false;
  uploadStreams += 1;
  return uploadStreams % options.refuseEvery === 0;
}

// How long a session that sent GOAWAY waits for the client to close the connection.
const goawayLingerMs = 5000;

// Once a session has answered --goaway-after streams it says so with GOAWAY, naming the
// highest stream begun as the last one handled, and leaves the closing to the client.
function countTowardsGoaway(req, res) {
  if (!options.goawayAfter || !req.stream) return;
  const { stream } = req;
  const { session } = stream;
  // With streams in flight side by side, a later stream may be answered before an earlier one:
  // the GOAWAY names the highest stream begun, which is being processed too.
  session.kestrovanLastStream = Math.max(session.kestrovanLastStream ?? 0, stream.id);
  res.on('finish', () => {
    if (session.closed || session.kestrovanGoawaySent) return;
    session.kestrovanAnswered = (session.kestrovanAnswered ?? 0) + 1;
    if (session.kestrovanAnswered < options.goawayAfter) return;
    session.goaway(http2.constants.NGHTTP2_NO_ERROR, session.kestrovanLastStream);
    session.kestrovanGoawaySent = true;
    // Not closed here: Node stops reading a closing session, and a socket closed with the
    // client's unread request bytes in it is reset, which throws away the GOAWAY on its way
    // (seen with Node 18). Servers linger for the same reason; the client closes once done.
    setTimeout(() => session.close(), goawayLingerMs).unref();
  });
}

// Closes an HTTP/1.1 connection --idle-close-ms after its last answer unless another request
// came first. Node's own keep-alive timeout closes a second or so later than it is set to.
function closeWhenIdle(req, res) {
  if (!options.idleCloseMs || req.stream) return;
  const { socket } = req;
  clearTimeout(socket.kestrovanIdle);
  res.on('finish', () => {
    socket.kestrovanIdle = setTimeout(() => socket.destroy(), options.idleCloseMs);
  });
}

// The first HTTP/2 session, for --first-connection-answers.
let firstSession = null;

function refuse(req) {
  record(req, Buffer.alloc(0), true);
  req.stream.close(http2.constants.NGHTTP2_REFUSED_STREAM);
}

// --first-connection-answers and --later-connections-drop-ms; true when the request is taken care of.
function rotateThenDrop(req, res) {
  if (!options.firstConnectionAnswers || !req.stream || req.url.startsWith('/__control/')) return false;
  const { stream } = req;
  const { session } = stream;
  firstSession ??= session;
  if (session !== firstSession) {
    if (!options.laterConnectionsDropMs) return false;
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      record(req, Buffer.concat(chunks));
      setTimeout(() => session.destroy(), options.laterConnectionsDropMs);
    });
    return true;
  }
  session.kestrovanAdmitted ??= 0;
  session.kestrovanHeld ??= [];
  if (session.kestrovanGoawaySent) {
    refuse(req);
    return true;
  }
  if (session.kestrovanAdmitted >= options.firstConnectionAnswers) {
    // Not begun: refused with the others once the GOAWAY names the last stream answered.
    session.kestrovanHeld.push(req);
    return true;
  }
  session.kestrovanAdmitted += 1;
  req.kestrovanHoldMs = options.firstConnectionHoldMs;
  if (session.kestrovanAdmitted < options.firstConnectionAnswers) return false;
  res.on('finish', () => {
    session.goaway(http2.constants.NGHTTP2_NO_ERROR, stream.id);
    session.kestrovanGoawaySent = true;
    for (const held of session.kestrovanHeld) refuse(held);
    setTimeout(() => session.close(), goawayLingerMs).unref();
  });
  return false;
}

function onRequest(req, res) {
  // Read now: once an HTTP/2 session is gone its socket proxy answers nothing.
  req.connectionId = req.socket.kestrovanConnection;
  closeWhenIdle(req, res);
  if (isRefused(req)) {
    record(req, Buffer.alloc(0), true);
    return req.stream.close(http2.constants.NGHTTP2_REFUSED_STREAM);
  }
  countTowardsGoaway(req, res);
  if (rotateThenDrop(req, res)) return;
  if (!req.url.startsWith('/__control/') && script.length > 0 && script[0].close_after_bytes !== undefined) {
    return cutOffUpload(req, res, script[0].close_after_bytes);
  }
  if (!req.url.startsWith('/__control/') && script.length > 0 && script[0].hash_body) return hashUpload(req, res);
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    // A stream ended unread (above a GOAWAY's last stream, with others in flight) was never processed.
    if (req.aborted) return;
    const answer = () => {
      try {
        handle(req, res, Buffer.concat(chunks));
      } catch (err) {
        sendJson(res, 500, { error: String(err) });
      }
    };
    if (req.kestrovanHoldMs) setTimeout(answer, req.kestrovanHoldMs);
    else answer();
  });
}

const httpServer = http.createServer({ keepAliveTimeout: 60000 }, onRequest);
httpServer.on('connection', numberConnection);

// Node's HTTP/2 (nghttp2) ends a session with GOAWAY(INTERNAL_ERROR) after about a thousand
// back-to-back requests from libcurl 7.88, whose stream resets it takes for a rapid-reset
// attack (1000 resets, refilled at 33 a second). Benchmarks stay below that per connection.
// Windows of a few megabytes, as services meant for uploads give: Node's default of 64 KiB
// per connection would let uploads side by side send only 64 KiB per round trip in all.
const httpsServer = http2.createSecureServer(
  { key: certificates.key, cert: certificates.cert, allowHTTP1: true, settings: { initialWindowSize: 1 << 20 } },
  onRequest,
);
httpsServer.on('session', (session) => session.setLocalWindowSize(16 << 20));
httpsServer.on('secureConnection', numberConnection);

// Listens on 127.0.0.1; a port it cannot have ends the process with a line saying why. Only
// while starting: a later error is no listening fault.
function listen(server, port, then) {
  const cannotListen = (err) => fail(err.code === 'EADDRINUSE'
    ? `port ${port} on 127.0.0.1 is already in use`
    : `cannot listen on port ${port} on 127.0.0.1: ${err.message}`, 1);
  server.once('error', cannotListen);
  server.listen(port, '127.0.0.1', () => {
    server.off('error', cannotListen);
    then();
  });
}

listen(httpServer, options.httpPort, () => {
  listen(httpsServer, options.httpsPort, () => {
    process.stdout.write(JSON.stringify({
      http_port: httpServer.address().port,
      https_port: httpsServer.address().port,
      ca_file: certificates.ca,
    }) + '\n');
  });
});
