#!/usr/bin/env python3
"""A TCP relay that makes loopback behave like a link with a given round trip time.

The kernel here has no netem, so the delay is ours: a new connection is connected upstream only one
round trip after it was accepted (the handshake), and every byte is passed on half a round trip after
it came in, in each direction, in order. A request on a fresh connection thus costs two round trips,
and each further request on it one, as on a real network.

    delay_relay.py --listen 127.0.0.1:8713 --upstream 127.0.0.1:8714 --rtt-ms 50 [--ready-file F] [--log F]

The log, when asked for, gets one line per connection accepted ("connection N"), so that a caller can
count the connections a program made.
"""
import argparse
import asyncio
import os
import signal
import sys

CHUNK = 64 * 1024


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


class Relay:
    def __init__(self, upstream, rtt, log):
        self.upstream = upstream
        self.rtt = rtt
        self.log = log
        self.connections = 0

    async def handle(self, client_reader, client_writer):
        loop = asyncio.get_running_loop()
        self.connections += 1
        if self.log:
            with open(self.log, "a") as log:
                log.write(f"connection {self.connections}\n")
        # What the client sends before the upstream connection stands waits for it, timed from then.
        connected = loop.create_future()
        to_server = asyncio.Queue()
        reader = asyncio.create_task(self.pump_in(client_reader, to_server, connected))
        try:
            await asyncio.sleep(self.rtt)
            server_reader, server_writer = await asyncio.open_connection(*self.upstream)
        except OSError:
            reader.cancel()
            client_writer.close()
            return
        connected.set_result(loop.time())
        to_client = asyncio.Queue()
        tasks = [reader, asyncio.create_task(self.pump_out(to_server, server_writer)),
                 asyncio.create_task(self.pump_in(server_reader, to_client, None)),
                 asyncio.create_task(self.pump_out(to_client, client_writer))]
        try:
            await asyncio.gather(*tasks)
        except (OSError, asyncio.CancelledError):
            pass
        finally:
            for task in tasks:
                task.cancel()
            for writer in (server_writer, client_writer):
                writer.close()

    async def pump_in(self, reader, queue, connected):
        """Stamps each piece with the time it is due on the other side; b"" stands for the end."""
        loop = asyncio.get_running_loop()
        while True:
            try:
                data = await reader.read(CHUNK)
            except OSError:
                data = b""
            arrived = loop.time()
            if connected is not None and not connected.done():
                arrived = max(arrived, await asyncio.shield(connected))
            queue.put_nowait((arrived + self.rtt / 2, data))
            if not data:
                return

    async def pump_out(self, queue, writer):
        loop = asyncio.get_running_loop()
        while True:
            due, data = await queue.get()
            delay = due - loop.time()
            if delay > 0:
                await asyncio.sleep(delay)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()


async def serve(args):
    relay = Relay(address(args.upstream), args.rtt_ms / 1000, args.log)
    host, port = address(args.listen)
    server = await asyncio.start_server(relay.handle, host, port, reuse_address=True)
    if args.ready_file:
        with open(args.ready_file + ".part", "w") as ready:
            ready.write(f"{server.sockets[0].getsockname()[1]}\n")
        os.rename(args.ready_file + ".part", args.ready_file)
    stop = asyncio.get_running_loop().create_future()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        asyncio.get_running_loop().add_signal_handler(signal_number, stop.set_result, None)
    async with server:
        await stop


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", required=True, help="HOST:PORT to accept on (port 0: any free one)")
    parser.add_argument("--upstream", required=True, help="HOST:PORT to connect to")
    parser.add_argument("--rtt-ms", type=float, required=True, help="the round trip time to add")
    parser.add_argument("--ready-file", help="written with the listening port once connections are accepted")
    parser.add_argument("--log", help="a line per connection accepted")
    asyncio.run(serve(parser.parse_args()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
