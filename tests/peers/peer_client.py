#!/usr/bin/python3
"""A tiny IRC client that proves vorn's test peers work.

The integration self-tests run it against the scripted server and against the
real servers and proxies of the CTest fixtures. It connects to 127.0.0.1 over
TCP, TLS or WebSocket, optionally through a SOCKS5 or HTTP CONNECT proxy, and
then either plays a fixed conversation (converse: ">LINE" sends, "<LINE"
expects the next line byte for byte) or registers with NICK/USER and waits for
001, optionally signing in with SASL PLAIN or registering the nickname with
NickServ first. It exits 0 on success and 1 with one line on stderr otherwise.
Passwords are read from the environment variable PEER_CLIENT_PASSWORD so that
they never appear on a command line, and are never printed.
"""

import argparse
import asyncio
import base64
import os
import ssl
import sys


class Failure(Exception):
    pass


class Lines:
    """Line transport over an asyncio stream or a WebSocket."""

    def __init__(self, reader=None, writer=None, ws=None):
        self.reader, self.writer, self.ws = reader, writer, ws

    async def send(self, line):
        if self.ws is not None:
            await self.ws.send(line)
        else:
            self.writer.write(line.encode("utf-8") + b"\r\n")
            await self.writer.drain()

    async def receive(self):
        if self.ws is not None:
            message = await self.ws.recv()
            return message if isinstance(message, str) else message.decode("utf-8", "replace")
        data = await self.reader.readline()
        if not data:
            raise Failure("the server closed the connection")
        return data.decode("utf-8", "replace").rstrip("\r\n")

    async def close(self):
        # The server may already have dropped the connection after QUIT.
        try:
            if self.ws is not None:
                await self.ws.close()
            else:
                self.writer.close()
        except Exception:
            pass


def split_proxy(text):
    parts = text.split(":")
    if len(parts) not in (2, 3):
        raise Failure("a proxy is HOST:PORT or HOST:PORT:USER")
    user = parts[2] if len(parts) == 3 else None
    return parts[0], int(parts[1]), user


async def socks5(reader, writer, proxy, host, port):
    phost, pport, user = proxy
    writer.write(b"\x05\x01" + (b"\x02" if user else b"\x00"))
    version, method = await reader.readexactly(2)
    if method == 0xFF:
        raise Failure("proxy refused: no acceptable method")
    if user:
        secret = os.environ.get("PEER_CLIENT_PROXY_PASSWORD", "").encode()
        writer.write(b"\x01" + bytes([len(user)]) + user.encode() + bytes([len(secret)]) + secret)
        if (await reader.readexactly(2))[1] != 0:
            raise Failure("proxy refused: login rejected")
    name = host.encode()
    writer.write(b"\x05\x01\x00\x03" + bytes([len(name)]) + name + port.to_bytes(2, "big"))
    head = await reader.readexactly(4)
    if head[1] != 0:
        raise Failure(f"proxy refused: SOCKS5 reply {head[1]}")
    skip = {1: 6, 4: 18}.get(head[3])
    if skip is None:
        skip = (await reader.readexactly(1))[0] + 2
    await reader.readexactly(skip)


async def http_connect(reader, writer, proxy, host, port):
    _, _, user = proxy
    request = f"CONNECT {host}:{port} HTTP/1.1\r\nHost: {host}:{port}\r\n"
    if user:
        secret = os.environ.get("PEER_CLIENT_PROXY_PASSWORD", "")
        token = base64.b64encode(f"{user}:{secret}".encode()).decode()
        request += f"Proxy-Authorization: Basic {token}\r\n"
    writer.write((request + "\r\n").encode())
    answer = await reader.readuntil(b"\r\n\r\n")
    status = answer.split(b" ", 2)[1].decode()
    if not status.startswith("2"):
        raise Failure(f"proxy refused: HTTP status {status}")


async def open_lines(args):
    tls = None
    if args.tls:
        tls = ssl.create_default_context(cafile=args.ca) if args.ca else ssl.create_default_context()
        if not args.ca:
            tls.check_hostname, tls.verify_mode = False, ssl.CERT_NONE
        if args.client_cert:
            tls.load_cert_chain(args.client_cert[0], args.client_cert[1])
    if args.websocket:
        import websockets.legacy.client as wsc

        scheme = "wss" if tls else "ws"
        offer = [p.strip() for p in args.offer.split(",")]
        ws = await wsc.connect(f"{scheme}://localhost:{args.port}/", ssl=tls, subprotocols=offer,
                               origin="http://localhost", ping_interval=None, close_timeout=2)
        if args.want_subprotocol is not None and ws.subprotocol != (args.want_subprotocol or None):
            raise Failure(f"subprotocol {ws.subprotocol!r}, wanted {args.want_subprotocol!r}")
        return Lines(ws=ws)
    proxy_kind = "socks5" if args.socks5 else "http" if args.http_proxy else None
    if proxy_kind:
        proxy = split_proxy(args.socks5 or args.http_proxy)
        reader, writer = await asyncio.open_connection(proxy[0], proxy[1])
        handshake = socks5 if proxy_kind == "socks5" else http_connect
        await handshake(reader, writer, proxy, args.host, args.port)
        if tls:
            await writer.start_tls(tls, server_hostname="localhost")
        return Lines(reader, writer)
    reader, writer = await asyncio.open_connection(
        "127.0.0.1", args.port, ssl=tls, server_hostname="localhost" if tls else None)
    return Lines(reader, writer)


async def converse(lines, steps):
    for step in steps:
        if step.startswith(">"):
            await lines.send(step[1:])
        elif step.startswith("<"):
            got = await lines.receive()
            if got != step[1:]:
                raise Failure(f"expected {step[1:]!r}, got {got!r}")
        else:
            raise Failure(f"a step starts with < or >: {step!r}")


async def read_until(lines, commands):
    """Read lines, answering PING, until one whose command is in `commands`."""
    while True:
        line = await lines.receive()
        words = line.split(" ")
        if words[0].startswith("@"):
            words = words[1:]
        if words and words[0].startswith(":"):
            words = words[1:]
        if not words:
            continue
        if words[0] == "PING":
            await lines.send("PONG " + " ".join(words[1:]))
        elif words[0] in commands:
            return words
        elif words[0] in ("ERROR", "433", "432", "904", "905", "906"):
            raise Failure(f"the server answered: {line}")


async def register(lines, args):
    password = os.environ.get("PEER_CLIENT_PASSWORD", "")
    if args.sasl_plain:
        await lines.send("CAP LS 302")
    await lines.send(f"NICK {args.nick}")
    await lines.send(f"USER {args.nick} 0 * :vorn peer test")
    if args.sasl_plain:
        await read_until(lines, {"CAP"})
        await lines.send("CAP REQ :sasl")
        await read_until(lines, {"CAP"})
        await lines.send("AUTHENTICATE PLAIN")
        await read_until(lines, {"AUTHENTICATE"})
        payload = f"\0{args.sasl_plain}\0{password}".encode()
        await lines.send("AUTHENTICATE " + base64.b64encode(payload).decode())
        await read_until(lines, {"903"})
        await lines.send("CAP END")
    welcome = await read_until(lines, {"001"})
    if args.nickserv_register:
        await lines.send(f"PRIVMSG NickServ :REGISTER {password} {args.nick}@vorn.test")
        for _ in range(20):
            line = await lines.receive()
            if line.startswith(":NickServ!") and " NOTICE " in line:
                break
        else:
            raise Failure("NickServ did not answer")
        if "registered" not in line:
            raise Failure("NickServ did not register the nickname: " + line)
    await lines.send("QUIT :peer test done")
    return welcome


async def run(args):
    lines = await asyncio.wait_for(open_lines(args), args.timeout)
    try:
        if args.mode == "converse":
            await asyncio.wait_for(converse(lines, args.steps), args.timeout)
        else:
            await asyncio.wait_for(register(lines, args), args.timeout)
    finally:
        await lines.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["converse", "register"])
    parser.add_argument("steps", nargs="*")
    parser.add_argument("--host", default="127.0.0.1", help="the server as the proxy sees it")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--ca")
    parser.add_argument("--client-cert", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--websocket", action="store_true")
    parser.add_argument("--offer", default="binary.ircv3.net, text.ircv3.net")
    parser.add_argument("--want-subprotocol", help="the subprotocol the server must choose")
    parser.add_argument("--socks5", metavar="HOST:PORT[:USER]")
    parser.add_argument("--http-proxy", metavar="HOST:PORT[:USER]")
    parser.add_argument("--nick", default="vornpeer")
    parser.add_argument("--sasl-plain", metavar="ACCOUNT")
    parser.add_argument("--nickserv-register", action="store_true")
    parser.add_argument("--timeout", type=float, default=15.0)
    args = parser.parse_intermixed_args()
    try:
        asyncio.run(run(args))
    except (Failure, OSError, EOFError, asyncio.IncompleteReadError) as e:
        print(f"peer_client: {e}", file=sys.stderr)
        return 1
    except asyncio.TimeoutError:
        print("peer_client: timed out", file=sys.stderr)
        return 1
    except Exception as e:  # websockets' handshake errors and the like
        print(f"peer_client: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
