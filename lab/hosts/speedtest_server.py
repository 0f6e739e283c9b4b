#!/usr/bin/env python3
"""The speed-test service's test servers, as the lab's ISP host runs them for the line-speed probe.

  speedtest_server.py tcp ADDRESS PORT DELAY_MS
      The probe's TCP protocol, one request a line: "HI" -> "HELLO lab speed server\\n";
      "PING <anything>" -> after DELAY_MS, "PONG <ms>\\n" with a monotonic millisecond stamp;
      "DOWNLOAD <n>" -> exactly n bytes of 'x'. Anything else closes the connection.
  speedtest_server.py stall ADDRESS PORT
      HTTP: GET .../latency.txt -> "ok"; any other GET -> the headers of a 10 MB body, 1000 bytes of
      it, then nothing until the client gives up.
  speedtest_server.py silent ADDRESS PORT
      Accepts, takes whatever the client sends and never answers, until the client gives up.
"""
import asyncio
import sys
import time

CHUNK = b"x" * 65536


async def tcp_client(reader, writer, delay):
    try:
        while True:
            line = await reader.readline()
            if not line:
                break
            words = line.split()
            if words[:1] == [b"HI"]:
                writer.write(b"HELLO lab speed server\n")
            elif words[:1] == [b"PING"]:
                await asyncio.sleep(delay / 1000)
                writer.write(b"PONG %d\n" % int(time.monotonic() * 1000))
            elif words[:1] == [b"DOWNLOAD"] and len(words) == 2 and words[1].isdigit():
                left = int(words[1])
                while left > 0:
                    writer.write(CHUNK[:min(left, len(CHUNK))])
                    left -= min(left, len(CHUNK))
                    await writer.drain()
            else:
                break
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    writer.close()


async def stall_client(reader, writer):
    try:
        request = await reader.readuntil(b"\r\n\r\n")
        if b"latency.txt" in request.split(b"\r\n", 1)[0]:
            writer.write(b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")
            await writer.drain()
        else:
            writer.write(b"HTTP/1.0 200 OK\r\nContent-Length: 10000000\r\n\r\n" + b"s" * 1000)
            await writer.drain()
            await reader.read()  # until the client closes
    except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        pass
    writer.close()


async def silent_client(reader, writer):
    try:
        await reader.read()  # until the client closes
    except ConnectionError:
        pass
    writer.close()


async def main():
    mode, address, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "tcp":
        delay = int(sys.argv[4])
        server = await asyncio.start_server(lambda r, w: tcp_client(r, w, delay), address, port)
    else:
        handler = {"stall": stall_client, "silent": silent_client}[mode]
        server = await asyncio.start_server(handler, address, port)
    async with server:
        await server.serve_forever()


asyncio.run(main())
