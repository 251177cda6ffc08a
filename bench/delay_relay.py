#!/usr/bin/env python3
"""A TCP relay on the loopback address that holds every byte back by a fixed
delay in each direction, so that a share served on this machine answers as
one a little further away would.

  delay_relay.py LISTEN_PORT TARGET_PORT DELAY_MS [PORT_FILE]

Listens on 127.0.0.1:LISTEN_PORT (0: a free port, written to PORT_FILE once
listening) and connects each client to 127.0.0.1:TARGET_PORT. Each chunk read
from one side is stamped with the time it arrived and written to the other
side once DELAY_MS have passed since then: chunks that follow closely are
delayed alike, not one after the other, so the relay adds latency without
capping the rate. Runs until it is ended by a signal.
"""
import asyncio
import collections
import os
import signal
import sys

LOOPBACK = "127.0.0.1"
CHUNK = 1 << 16


async def pump(reader, writer, delay, loop):
    # Reading and writing are apart so that a chunk's wait never holds up the
    # reading of the next one.
    pending = collections.deque()
    arrived = asyncio.Event()
    done = False

    async def read_side():
        nonlocal done
        try:
            while True:
                data = await reader.read(CHUNK)
                if not data:
                    break
                pending.append((loop.time() + delay, data))
                arrived.set()
        except (ConnectionError, OSError):
            pass
        done = True
        arrived.set()

    async def write_side():
        try:
            while True:
                if not pending:
                    if done:
                        break
                    arrived.clear()
                    await arrived.wait()
                    continue
                due, data = pending[0]
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                pending.popleft()
                writer.write(data)
                await writer.drain()
            writer.write_eof()
        except (ConnectionError, OSError):
            pass

    await asyncio.gather(read_side(), write_side())


async def serve(listen_port, target_port, delay, port_file):
    loop = asyncio.get_running_loop()

    async def on_client(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(LOOPBACK, target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay, loop),
                             pump(server_reader, client_writer, delay, loop))
        client_writer.close()
        server_writer.close()

    server = await asyncio.start_server(on_client, LOOPBACK, listen_port)
    port = server.sockets[0].getsockname()[1]
    if port_file:
        with open(port_file + ".new", "w") as f:
            f.write(f"{port}\n")
        os.replace(port_file + ".new", port_file)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    async with server:
        await stop.wait()


def main(argv):
    if len(argv) not in (3, 4):
        sys.exit(__doc__)
    listen_port, target_port, delay_ms = int(argv[0]), int(argv[1]), float(argv[2])
    asyncio.run(serve(listen_port, target_port, delay_ms / 1000.0, argv[3] if len(argv) == 4 else None))


if __name__ == "__main__":
    main(sys.argv[1:])
