'use strict';
// A loopback HTTP/2 server for the transport tests (see Http2Server.h): TLS with the key and
// certificate files named by its arguments, allowing as many streams on a connection at once as
// its third argument says, on 127.0.0.1 at an ephemeral port, which it prints as its first line.
// For each line "stats" on its standard input it prints
// "<most requests open at once> <connections accepted> <most connections open at once>
// <connections open now> <most streams open at once on one connection> <requests received>
// <paths received more than once> <streams refused>"; it ends when that input closes.
//   GET /gate/<n>/...   answered once <n> such requests are open at once, with its path
//   GET /delay/<ms>/... answered after <ms> milliseconds, with its path
//   GET /status/<code>  answered at once with that status
const fs = require('fs');
const http2 = require('http2');

const [keyFile, certificateFile, streams] = process.argv.slice(2);
const server = http2.createSecureServer({
  key: fs.readFileSync(keyFile),
  cert: fs.readFileSync(certificateFile),
  settings: {maxConcurrentStreams: Number(streams)},
});
// Streams are counted open until closed: their 'close' event may come after a later stream's.
let open = new Set();
let mostOpen = 0;
let connections = 0;
let sessions = 0;
let mostSessions = 0;
let mostStreams = 0;
let refused = 0;
const received = new Map();  // path: times received
let gated = [];
const connectionOf = new WeakMap();  // session: {open, nextId}

// `streams` and `stream`, less those closed.
function withOpen(streams, stream) {
  const open = new Set([...streams].filter((each) => !each.closed));
  open.add(stream);
  return open;
}

function answer(stream, path, status = 200) {
  if (stream.closed || stream.destroyed) return;
  stream.respond({':status': status, 'content-type': 'text/plain'});
  stream.end(path);
}

server.on('session', (session) => {
  connections += 1;
  sessions += 1;
  mostSessions = Math.max(mostSessions, sessions);
  session.on('close', () => {
    sessions -= 1;
  });
  session.on('error', () => {});
  connectionOf.set(session, {open: new Set(), nextId: 1});
});
server.on('stream', (stream, headers) => {
  stream.on('error', () => {});
  const session = stream.session;
  const connection = connectionOf.get(session);
  const path = headers[':path'];
  // A client numbers its streams on a connection one after another: one skipped was refused.
  refused += (stream.id - connection.nextId) / 2;
  connection.nextId = stream.id + 2;
  received.set(path, (received.get(path) || 0) + 1);
  open = withOpen(open, stream);
  connection.open = withOpen(connection.open, stream);
  mostOpen = Math.max(mostOpen, open.size);
  mostStreams = Math.max(mostStreams, connection.open.size);
  const gate = /^\/gate\/(\d+)(\/|$)/.exec(path);
  const delay = /^\/delay\/(\d+)(\/|$)/.exec(path);
  const status = /^\/status\/(\d+)$/.exec(path);
  if (gate) {
    gated.push({stream, path});
    gated = gated.filter((held) => !held.stream.closed);
    if (gated.length >= Number(gate[1])) {
      for (const held of gated) answer(held.stream, held.path);
      gated = [];
    }
  } else if (delay) {
    const timer = setTimeout(() => answer(stream, path), Number(delay[1]));
    stream.on('close', () => clearTimeout(timer));
  } else if (status) {
    answer(stream, path, Number(status[1]));
  } else {
    answer(stream, path);
  }
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});

function stats() {
  let again = 0;
  let total = 0;
  for (const count of received.values()) {
    total += count;
    if (count > 1) again += 1;
  }
  return [mostOpen, connections, mostSessions, sessions, mostStreams, total, again, refused];
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  input += chunk;
  let end;
  while ((end = input.indexOf('\n')) >= 0) {
    if (input.slice(0, end) === 'stats') process.stdout.write(`${stats().join(' ')}\n`);
    input = input.slice(end + 1);
  }
});
process.stdin.on('end', () => process.exit(0));
