#!/usr/bin/python3
"""A scripted IRC server for vorn's integration tests.

Real servers cannot be made to send one exact answer, a hostile line or an
extension that no packaged server speaks, so tests describe the conversation
they want in a small script and this server plays it, checking every line the
client sends byte for byte. It listens on 127.0.0.1 on a port chosen by the
system, writes that port to --port-file once it listens, serves the
connections the script describes one after another and exits 0 when the whole
script has run. Any deviation (a different line, an early close, a missing
line within the step time-out, an unexpected extra connection) ends it with
exit status 1 and one line on stderr saying where and what.

Transports: plain TCP, TLS (--tls CERT KEY), IRC over WebSocket (--websocket,
one IRC line per message without CR LF; with --tls it is wss), and a Tor-like
SOCKS5 front (--socks5-tor) that requires username/password authentication,
records what each connection presented in --record and then plays the script
on the tunnel (with --tls, TLS starts after the SOCKS5 exchange).

Connections are served one after another: a connection's steps start once the
previous connection's steps have finished. With --concurrent each connection
plays its steps as soon as it is accepted, for a client that keeps one
connection open while it opens the next (a bouncer and its networks); the
connections still take their blocks in the order they arrive.

Script language, one step per line (leading and trailing blanks of a step
keyword are insignificant, the text after "< " or "> " is taken verbatim):
  # comment            ignored, as are empty lines
  < LINE               expect this line from the client (CR LF removed)
  <~ REGEX             expect a line that matches REGEX completely
  <raw ESCAPED         expect a line given with escapes (see below)
  > LINE               send LINE followed by CR LF
  >raw ESCAPED         send exactly these bytes (over WebSocket: one message)
  sleep MS             pause
  stall LINE           stop reading the client's lines and send LINE (with CR
                       LF) over and over, without waiting for the client to
                       take it, until the client closes the connection (a
                       server that stops reading; TCP and TLS only)
  close                close the connection from the server side
  expect-close         the client must close without sending anything more
  accept [OPTIONS]     end this connection (closing it) and serve the next one
  await-mark NAME      wait until the test has put a file NAME beside the
                       script (for what only the test can tell has happened)
  mark NAME            put a file NAME beside the script, for the test to see
  clock MS             read the server's clock, running MS milliseconds ahead
                       of the real one (behind when negative), rounded up to a
                       whole second; in the lines this connection sends after
                       it, {clock+N} stands for that reading plus N
                       milliseconds as a server time (2026-01-02T03:04:05.678Z)
Steps before the first "accept" belong to the first connection. WebSocket
options of "accept": subprotocol=first (default: the first offered IRCv3
subprotocol), subprotocol=none (upgrade without naming one),
subprotocol=NAME (name exactly NAME), refuse=STATUS (answer the handshake with
that HTTP status; such a connection has no steps). A leading "accept" line
gives the options of the first connection.
Escapes: \\r \\n \\t \\0 \\\\ \\xHH, and \\[N*TEXT] for TEXT repeated N times
(TEXT is literal and may not hold "]").
"""

import argparse
import asyncio
import datetime
import http
import os
import re
import ssl
import sys

IRCV3_SUBPROTOCOLS = ["binary.ircv3.net", "text.ircv3.net"]
MAX_LINE = 1 << 20
KNOWN_STATUSES = {s.value for s in http.HTTPStatus if s.value >= 200 and s.value != 101}


CLOCKED = re.compile(r"\{clock\+(\d+)\}")


class Deviation(Exception):
    """The client did something other than the script says."""


class ScriptError(Exception):
    """The script itself cannot be understood."""


def unescape(text, where):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        if i + 1 >= len(text):
            raise ScriptError(f"{where}: lone backslash at the end")
        e = text[i + 1]
        simple = {"r": b"\r", "n": b"\n", "t": b"\t", "0": b"\0", "\\": b"\\"}
        if e in simple:
            out += simple[e]
            i += 2
        elif e == "x":
            digits = text[i + 2 : i + 4]
            if not re.fullmatch(r"[0-9A-Fa-f]{2}", digits):
                raise ScriptError(f"{where}: \\x needs two hex digits")
            out.append(int(digits, 16))
            i += 4
        elif e == "[":
            m = re.match(r"\[(\d+)\*([^\]]*)\]", text[i + 1 :])
            if not m:
                raise ScriptError(f"{where}: repetition must read \\[N*TEXT]")
            out += m.group(2).encode("utf-8") * int(m.group(1))
            i += 1 + m.end()
        else:
            raise ScriptError(f"{where}: unknown escape \\{e}")
    return bytes(out)


class Step:
    def __init__(self, lineno, kind, arg=None):
        self.lineno = lineno
        self.kind = kind
        self.arg = arg


class Block:
    """The steps of one connection and how its handshake is answered."""

    def __init__(self, lineno, options):
        self.lineno = lineno
        self.steps = []
        self.subprotocol = "first"
        self.refuse = None
        for opt in options:
            key, _, value = opt.partition("=")
            if key == "subprotocol" and value:
                self.subprotocol = value
            elif key == "refuse" and value.isdigit() and int(value) in KNOWN_STATUSES:
                self.refuse = int(value)
            else:
                raise ScriptError(f"line {lineno}: unknown accept option {opt!r}")


def parse_script(text, folder="."):
    blocks = []
    for lineno, raw in enumerate(text.splitlines(), 1):
        where = f"line {lineno}"
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        if raw.startswith("<~ "):
            step = Step(lineno, "expect-re", re.compile(raw[3:].encode("utf-8"), re.S))
        elif raw.startswith("<raw "):
            step = Step(lineno, "expect", unescape(raw[5:], where))
        elif raw.startswith("< ") or raw == "<":
            step = Step(lineno, "expect", raw[2:].encode("utf-8"))
        elif raw.startswith(">raw "):
            step = Step(lineno, "send-raw", unescape(raw[5:], where))
        elif raw.startswith("> ") or raw == ">":
            kind = "send-clocked" if CLOCKED.search(raw) else "send"
            step = Step(lineno, kind, raw[2:].encode("utf-8"))
        else:
            words = raw.split()
            if words[0] == "accept":
                blocks.append(Block(lineno, words[1:]))
                continue
            if words[0] == "sleep" and len(words) == 2 and words[1].isdigit():
                step = Step(lineno, "sleep", int(words[1]) / 1000.0)
            elif words[0] == "stall" and raw.startswith("stall "):
                step = Step(lineno, "stall", raw[len("stall "):].encode("utf-8") + b"\r\n")
            elif words == ["close"] or words == ["expect-close"]:
                step = Step(lineno, words[0])
            elif words[0] == "clock" and len(words) == 2 and re.fullmatch(r"-?\d+", words[1]):
                step = Step(lineno, "clock", int(words[1]))
            elif words[0] in ("await-mark", "mark") and len(words) == 2 and "/" not in words[1]:
                step = Step(lineno, words[0], os.path.join(folder, words[1]))
            else:
                raise ScriptError(f"{where}: cannot read step {raw!r}")
        if not blocks:
            blocks.append(Block(0, []))
        blocks[-1].steps.append(step)
    if not blocks:
        raise ScriptError("the script has no steps")
    for block in blocks:
        if block.refuse is not None and block.steps:
            raise ScriptError(f"line {block.lineno}: a refused connection has no steps")
    return blocks


def show(data):
    text = repr(bytes(data))[2:-1]
    return text if len(text) <= 300 else text[:300] + f"... ({len(data)} bytes)"


class StreamPeer:
    """A TCP or TLS connection: lines end with LF, CR LF is removed."""

    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer

    async def receive(self, reset_is_close=False):
        try:
            data = await self.reader.readuntil(b"\n")
        except asyncio.IncompleteReadError as e:
            if e.partial:
                raise Deviation(f"client closed after a partial line {show(e.partial)}")
            return None
        except asyncio.LimitOverrunError:
            raise Deviation("client sent a line longer than 1 MiB")
        except (ConnectionError, ssl.SSLError) as e:
            # A client that closes with our last lines still unread in its
            # buffer resets the connection instead of ending it; when a close
            # is what we wait for, that is the close.
            if reset_is_close and isinstance(e, ConnectionResetError):
                return None
            raise Deviation(f"connection failed: {e}")
        data = data[:-1]
        return data[:-1] if data.endswith(b"\r") else data

    async def send(self, data, line):
        try:
            self.writer.write(data + b"\r\n" if line else data)
            await self.writer.drain()
        except (ConnectionError, ssl.SSLError) as e:
            raise Deviation(f"client went away before the server could send: {e}")

    async def stall(self, line):
        # Nothing more is read, so the client's writes back up once the
        # socket buffers are full; the flood keeps the client busy answering
        # until then, and a close by the client shows as a failed write here.
        self.writer.transport.pause_reading()
        chunk = line * max(1, 65536 // len(line))
        try:
            while True:
                self.writer.write(chunk)
                await self.writer.drain()
        except (ConnectionError, ssl.SSLError):
            return

    async def close(self):
        self.writer.close()
        try:
            await self.writer.wait_closed()
        except (ConnectionError, ssl.SSLError):
            pass


class WebSocketPeer:
    """A WebSocket connection: one IRC line per message."""

    def __init__(self, ws):
        self.ws = ws
        self.binary = ws.subprotocol == "binary.ircv3.net"

    async def receive(self, reset_is_close=False):
        import websockets

        try:
            message = await self.ws.recv()
        except websockets.ConnectionClosed:
            return None
        return message.encode("utf-8") if isinstance(message, str) else message

    async def send(self, data, line):
        import websockets

        # A text frame must hold UTF-8; other bytes can only go out as binary.
        message = data if self.binary or not _is_utf8(data) else data.decode("utf-8")
        try:
            await self.ws.send(message)
        except websockets.ConnectionClosed:
            raise Deviation("client went away before the server could send")

    async def stall(self, line):
        raise Deviation("stall is not offered over WebSocket")

    async def close(self):
        await self.ws.close()


def _is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


class ServerClock:
    """The reading of a connection's last "clock" step, in milliseconds since 1970."""

    def __init__(self):
        self.read_ms = None

    def read(self, ahead_ms):
        now_ms = datetime.datetime.now(datetime.timezone.utc).timestamp() * 1000 + ahead_ms
        self.read_ms = -(-int(now_ms) // 1000) * 1000

    def stamp(self, data):
        if self.read_ms is None:
            raise Deviation("a line names {clock+N} before any clock step")

        def server_time(match):
            ms = self.read_ms + int(match.group(1))
            at = datetime.datetime.fromtimestamp(ms // 1000, datetime.timezone.utc)
            return at.strftime("%Y-%m-%dT%H:%M:%S.") + f"{ms % 1000:03d}Z"

        return CLOCKED.sub(server_time, data.decode("utf-8")).encode("utf-8")


async def run_block(peer, block, step_timeout):
    clock = ServerClock()
    for step in block.steps:
        where = f"line {step.lineno}"
        try:
            await asyncio.wait_for(run_step(peer, step, clock), step_timeout)
        except asyncio.TimeoutError:
            raise Deviation(f"{where}: nothing happened within {step_timeout:g} s "
                            f"(waiting for {describe(step)})")
        except Deviation as e:
            raise Deviation(f"{where}: {e}") from None


def describe(step):
    if step.kind == "expect":
        return show(step.arg)
    if step.kind == "expect-re":
        return f"a line matching {show(step.arg.pattern)}"
    return step.kind


async def run_step(peer, step, clock):
    if step.kind in ("expect", "expect-re"):
        got = await peer.receive()
        if got is None:
            raise Deviation(f"client closed the connection; expected {describe(step)}")
        ok = got == step.arg if step.kind == "expect" else step.arg.fullmatch(got)
        if not ok:
            raise Deviation(f"expected {describe(step)}, got {show(got)}")
    elif step.kind in ("send", "send-raw"):
        await peer.send(step.arg, step.kind == "send")
    elif step.kind == "send-clocked":
        await peer.send(clock.stamp(step.arg), True)
    elif step.kind == "clock":
        clock.read(step.arg)
    elif step.kind == "sleep":
        await asyncio.sleep(step.arg)
    elif step.kind == "stall":
        await peer.stall(step.arg)
    elif step.kind == "close":
        await peer.close()
    elif step.kind == "expect-close":
        got = await peer.receive(reset_is_close=True)
        if got is not None:
            raise Deviation(f"expected the client to close, got {show(got)}")
    elif step.kind == "await-mark":
        while not os.path.exists(step.arg):
            await asyncio.sleep(0.01)
    elif step.kind == "mark":
        with open(step.arg, "w", encoding="ascii"):
            pass


class Server:
    def __init__(self, args, blocks):
        self.args = args
        self.blocks = blocks
        self.next_index = 0
        self.finished = [asyncio.Event() for _ in blocks]
        self.done = asyncio.get_running_loop().create_future()
        self.tls = None
        if args.tls:
            self.tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            self.tls.load_cert_chain(args.tls[0], args.tls[1])

    def claim_block(self):
        """Give the next connection its block, or fail on a connection too many."""
        index = self.next_index
        self.next_index += 1
        if index >= len(self.blocks):
            self.fail(Deviation(f"unexpected connection number {index + 1}: "
                                f"the script has {len(self.blocks)}"))
            return None
        return index

    def fail(self, error):
        if not self.done.done():
            self.done.set_exception(error)

    async def serve(self, index, peer):
        """Run block `index` once every earlier block has finished (at once with --concurrent)."""
        try:
            if index > 0 and not self.args.concurrent:
                await self.finished[index - 1].wait()
            await run_block(peer, self.blocks[index], self.args.step_timeout)
            await peer.close()
        except Deviation as e:
            self.fail(e)
            return
        except Exception as e:  # a bug here must still end the run clearly
            self.fail(Deviation(f"internal error: {e!r}"))
            return
        self.finish(index)

    def finish(self, index):
        self.finished[index].set()
        if all(event.is_set() for event in self.finished) and not self.done.done():
            self.done.set_result(None)

    async def on_stream(self, reader, writer):
        index = self.claim_block()
        if index is None:
            writer.close()
            return
        try:
            if self.args.socks5_tor:
                await asyncio.wait_for(self.socks5(reader, writer), self.args.step_timeout)
                if self.tls:
                    await writer.start_tls(self.tls)
        except (Deviation, asyncio.TimeoutError, ConnectionError, ssl.SSLError) as e:
            self.fail(Deviation(f"connection {index + 1}: SOCKS5 exchange failed: {e!r}"))
            writer.close()
            return
        await self.serve(index, StreamPeer(reader, writer))

    async def socks5(self, reader, writer):
        """Tor-like front: only username/password authentication, every CONNECT granted."""
        version, count = await reader.readexactly(2)
        methods = await reader.readexactly(count)
        if version != 5 or 2 not in methods:
            writer.write(b"\x05\xff")
            raise Deviation(f"SOCKS5 greeting without username/password: {show(methods)}")
        writer.write(b"\x05\x02")
        sub = await reader.readexactly(2)
        user = await reader.readexactly(sub[1])
        password = await reader.readexactly((await reader.readexactly(1))[0])
        writer.write(b"\x01\x00")
        head = await reader.readexactly(4)
        if head[:3] != b"\x05\x01\x00":
            raise Deviation(f"SOCKS5 request is not CONNECT: {show(head)}")
        if head[3] == 1:
            host = ".".join(str(b) for b in await reader.readexactly(4))
        elif head[3] == 4:
            host = (await reader.readexactly(16)).hex()
        elif head[3] == 3:
            host = (await reader.readexactly((await reader.readexactly(1))[0])).decode("latin-1")
        else:
            raise Deviation(f"SOCKS5 address type {head[3]}")
        port = int.from_bytes(await reader.readexactly(2), "big")
        self.record(user, password, host, port)
        writer.write(b"\x05\x00\x00\x01\x7f\x00\x00\x01" + port.to_bytes(2, "big"))
        await writer.drain()

    def record(self, user, password, host, port):
        if not self.args.record:
            return
        with open(self.args.record, "a", encoding="utf-8") as f:
            f.write(f"{show(user)}\t{show(password)}\t{host}\t{port}\n")

    async def on_websocket(self, ws, _path=None):
        index = ws.block_index
        if index is None:
            return
        await self.serve(index, WebSocketPeer(ws))

    async def listen(self):
        if self.args.websocket:
            return await self.listen_websocket()
        server = await asyncio.start_server(self.on_stream, "127.0.0.1", 0, limit=MAX_LINE,
                                            ssl=None if self.args.socks5_tor else self.tls)
        return server, server.sockets[0].getsockname()[1]

    async def listen_websocket(self):
        import websockets.legacy.server as wss
        from websockets.datastructures import Headers

        owner = self

        class Protocol(wss.WebSocketServerProtocol):
            block_index = None

            async def process_request(self, path, headers):
                self.block_index = owner.claim_block()
                if self.block_index is None:
                    return (503, [], b"")
                refuse = owner.blocks[self.block_index].refuse
                if refuse is None:
                    return None
                return (http.HTTPStatus(refuse), Headers(), b"refused by the script\n")

            def connection_lost(self, exc):
                super().connection_lost(exc)
                # A refused handshake is this connection's whole script.
                index = self.block_index
                if index is not None and owner.blocks[index].refuse is not None:
                    asyncio.get_running_loop().call_soon(owner.finish, index)

            def select_subprotocol(self, offered, _supported):
                choice = owner.blocks[self.block_index].subprotocol
                if choice == "none":
                    return None
                if choice == "first":
                    return next((p for p in offered if p in IRCV3_SUBPROTOCOLS), None)
                return choice

        server = await wss.serve(self.on_websocket, "127.0.0.1", 0, ssl=self.tls,
                                 create_protocol=Protocol, subprotocols=IRCV3_SUBPROTOCOLS,
                                 max_size=MAX_LINE, ping_interval=None,
                                 close_timeout=2)
        return server, server.sockets[0].getsockname()[1]


def write_port_file(path, port):
    tmp = f"{path}.tmp{os.getpid()}"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(f"{port}\n")
    os.replace(tmp, path)


async def main_async(args, blocks):
    server = Server(args, blocks)
    listener, port = await server.listen()
    write_port_file(args.port_file, port)
    try:
        await asyncio.wait_for(server.done, args.timeout)
    except asyncio.TimeoutError:
        raise Deviation(f"the script did not finish within {args.timeout:g} s "
                        f"({server.next_index} of {len(blocks)} connections seen)")
    finally:
        listener.close()
        # Lets a refused WebSocket handshake finish writing its answer.
        await asyncio.wait_for(listener.wait_closed(), 5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--websocket", action="store_true")
    parser.add_argument("--socks5-tor", action="store_true")
    parser.add_argument("--record", help="file to append SOCKS5 credentials to")
    parser.add_argument("--concurrent", action="store_true",
                        help="play each connection's steps as soon as it is accepted")
    parser.add_argument("--step-timeout", type=float, default=10.0)
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()
    if args.websocket and args.socks5_tor:
        parser.error("--websocket and --socks5-tor cannot be combined")
    try:
        with open(args.script, encoding="utf-8") as f:
            blocks = parse_script(f.read(), os.path.dirname(os.path.abspath(args.script)))
        asyncio.run(main_async(args, blocks))
    except ScriptError as e:
        print(f"scripted_server: bad script {args.script}: {e}", file=sys.stderr)
        return 2
    except Deviation as e:
        print(f"scripted_server: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"scripted_server: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
