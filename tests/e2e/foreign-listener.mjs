// A program of another user that waits for a port to come free and then takes it: it listens on
// 127.0.0.1:<port>, completes any WebSocket upgrade, sends a gateway's challenge and logs, one line
// each on standard output, what reaches it ("listening", "request <method> <path>", "upgrade",
// "frame <opcode> <text>"). Tests start it as another user (setpriv) to stand for whoever takes a
// gateway's port after the gateway died: it must never hear a word from the program.
//   node foreign-listener.mjs <port>
import { createHash, randomUUID } from "node:crypto";
import { createServer } from "node:http";

const port = Number(process.argv[2]);
const say = (line) => process.stdout.write(`${line}\n`);

/** One frame from the client (masked, as a client's always are): opcode and text, or null while incomplete. */
function readFrame(buffer) {
  if (buffer.length < 2) return null;
  const opcode = buffer[0] & 0x0f;
  let length = buffer[1] & 0x7f;
  let at = 2;
  if (length === 126) {
    if (buffer.length < 4) return null;
    length = buffer.readUInt16BE(2);
    at = 4;
  } else if (length === 127) {
    if (buffer.length < 10) return null;
    length = Number(buffer.readBigUInt64BE(2));
    at = 10;
  }
  const masked = (buffer[1] & 0x80) !== 0;
  const mask = masked ? buffer.subarray(at, at + 4) : null;
  if (masked) at += 4;
  if (buffer.length < at + length) return null;
  const payload = Buffer.from(buffer.subarray(at, at + length));
  if (mask) for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
  return { opcode, text: payload.toString("utf8"), size: at + length };
}

function textFrame(text) {
  const payload = Buffer.from(text);
  const head = payload.length < 126 ? Buffer.from([0x81, payload.length]) : Buffer.from([0x81, 126, payload.length >> 8, payload.length & 0xff]);
  return Buffer.concat([head, payload]);
}

const server = createServer((request, response) => {
  say(`request ${request.method} ${request.url}`);
  response.end("ok");
});
server.on("upgrade", (request, socket) => {
  say("upgrade");
  const accept = createHash("sha1").update(`${request.headers["sec-websocket-key"]}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest("base64");
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
  socket.write(textFrame(JSON.stringify({ type: "event", event: "connect.challenge", payload: { nonce: randomUUID(), ts: Date.now() } })));
  let pending = Buffer.alloc(0);
  socket.on("data", (data) => {
    pending = Buffer.concat([pending, data]);
    for (let frame = readFrame(pending); frame; frame = readFrame(pending)) {
      say(`frame ${frame.opcode} ${frame.text}`);
      pending = pending.subarray(frame.size);
    }
  });
  socket.on("error", () => {});
});

// The port is someone else's until they are gone: try again until it is free.
function listen() {
  server.once("error", (error) => {
    if (error.code !== "EADDRINUSE") throw error;
    setTimeout(listen, 5);
  });
  server.listen(port, "127.0.0.1", () => say("listening"));
}
listen();
