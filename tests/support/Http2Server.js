'use strict';
// A loopback HTTP/2 server for the transport tests (see Http2Server.h): TLS with the key and
// certificate files named by its first two arguments, on 127.0.0.1 at an ephemeral port, which it
// prints as its first line. Its other arguments: how many streams a connection takes at once;
// after how many received streams a connection is closed gracefully (GOAWAY naming the last one
// processed, the later ones never processed), and after how many it is destroyed abruptly, with
// nothing sent (0: never). For each line "stats" on its standard input it prints
// "<most requests open at once> <connections accepted> <most connections open at once>
// <connections open now> <most streams open at once on one connection> <requests received>
// <paths received more than once> <streams refused>"; it ends when that input closes.
//   GET /gate/<n>/...          answered once <n> such requests are open at once, with its path
//   GET /latch/<n>/<name>/...  answered once <n> requests under /latch/<n>/<name>/ have been open
//                              at once, and from then on at once, with its path
//   GET /delay/<ms>/...        answered after <ms> milliseconds, with its path
//   GET /status/<code>         answered at once with that status
//   GET /refuse/...            refused unprocessed (RST_STREAM REFUSED_STREAM) the first time,
//                              answered with its path after that
const fs = require('fs');
const http2 = require('http2');

const [keyFile, certificateFile, streams, goawayAfter, destroyAfter] =
    process.argv.slice(2).map((argument, i) => (i < 2 ? argument : Number(argument)));
const server = http2.createSecureServer({
  key: fs.readFileSync(keyFile),
  cert: fs.readFileSync(certificateFile),
  settings: {maxConcurrentStreams: streams},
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
const refusedPaths = new Set();
let gated = [];
const latches = new Map();  // "<n>/<name>": {held, latched}
// The TCP sockets under the TLS ones, by client port: what destroyAfter closes, since the
// session's own socket may not be closed by hand.
const sockets = new Map();
const connectionOf = new WeakMap();  // session: {open, received, nextId, tcp}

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

function latch(stream, path, n, name) {
  const key = `${n}/${name}`;
  if (!latches.has(key)) latches.set(key, {held: [], latched: false});
  const state = latches.get(key);
  if (state.latched) return answer(stream, path);
  state.held.push({stream, path});
  state.held = state.held.filter((held) => !held.stream.closed);
  if (state.held.length < n) return;
  state.latched = true;
  for (const held of state.held) answer(held.stream, held.path);
  state.held = [];
}

server.on('connection', (socket) => {
  const port = socket.remotePort;
  sockets.set(port, socket);
  socket.on('close', () => sockets.delete(port));
});
server.on('session', (session) => {
  connections += 1;
  sessions += 1;
  mostSessions = Math.max(mostSessions, sessions);
  session.on('close', () => {
    sessions -= 1;
  });
  session.on('error', () => {});
  const tcp = sockets.get(session.socket.remotePort);
  connectionOf.set(session, {open: new Set(), received: 0, nextId: 1, tcp});
});
server.on('stream', (stream, headers) => {
  stream.on('error', () => {});
  const session = stream.session;
  const connection = connectionOf.get(session);
  // Streams read with the one that destroyed the connection are never processed.
  if (connection.tcp.destroyed) return;
  const path = headers[':path'];
  // A client numbers its streams on a connection one after another: one skipped was refused.
  refused += (stream.id - connection.nextId) / 2;
  connection.nextId = stream.id + 2;
  if (path.startsWith('/refuse/') && !refusedPaths.has(path)) {
    refusedPaths.add(path);
    refused += 1;
    stream.close(http2.constants.NGHTTP2_REFUSED_STREAM);
    return;
  }
  received.set(path, (received.get(path) || 0) + 1);
  connection.received += 1;
  open = withOpen(open, stream);
  connection.open = withOpen(connection.open, stream);
  mostOpen = Math.max(mostOpen, open.size);
  mostStreams = Math.max(mostStreams, connection.open.size);
  if (connection.received === destroyAfter) {
    connection.tcp.destroy();
    return;
  }
  // The GOAWAY names this stream as the last processed: later ones are refused unseen here.
  if (connection.received === goawayAfter) session.close();
  const gate = /^\/gate\/(\d+)(\/|$)/.exec(path);
  const latched = /^\/latch\/(\d+)\/([^/]+)\//.exec(path);
  const delay = /^\/delay\/(\d+)(\/|$)/.exec(path);
  const status = /^\/status\/(\d+)$/.exec(path);
  if (gate) {
    gated.push({stream, path});
    gated = gated.filter((held) => !held.stream.closed);
    if (gated.length >= Number(gate[1])) {
      for (const held of gated) answer(held.stream, held.path);
      gated = [];
    }
  } else if (latched) {
    latch(stream, path, Number(latched[1]), latched[2]);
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
