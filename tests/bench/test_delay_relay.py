#!/usr/bin/env python3
"""The delaying relay of the start-up benchmark adds the round trips it promises, and no more."""

import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

RELAY = Path(__file__).resolve().parents[2] / "bench" / "startup" / "delay_relay.py"
RTT = 0.2
# Generous against a loaded machine, and still less than the round trip a wrong relay would add or leave out.
SLACK = 0.8 * RTT


class EchoHandler(socketserver.StreamRequestHandler):
    def handle(self):
        while chunk := self.request.recv(65536):
            self.request.sendall(chunk)


class RelayTest(unittest.TestCase):
    def setUp(self):
        self.upstream = socketserver.ThreadingTCPServer(("127.0.0.1", 0), EchoHandler)
        self.upstream.daemon_threads = True
        threading.Thread(target=self.upstream.serve_forever, daemon=True).start()
        self.start_relay(self.upstream.server_address[1])

    def start_relay(self, upstream_port):
        self.scratch = tempfile.TemporaryDirectory()
        ready = Path(self.scratch.name) / "ready"
        self.log = Path(self.scratch.name) / "connections.log"
        self.relay = subprocess.Popen([sys.executable, str(RELAY), "--listen", "127.0.0.1:0",
                                       "--upstream", f"127.0.0.1:{upstream_port}", "--rtt-ms", str(RTT * 1000),
                                       "--ready-file", str(ready), "--log", str(self.log)])
        deadline = time.monotonic() + 10
        while not ready.exists():
            self.assertIsNone(self.relay.poll(), "the relay ended before it listened")
            self.assertLess(time.monotonic(), deadline, "the relay did not listen within 10 s")
            time.sleep(0.01)
        self.port = int(ready.read_text())

    def tearDown(self):
        self.relay.terminate()
        self.relay.wait(10)
        self.upstream.shutdown()
        self.upstream.server_close()
        self.scratch.cleanup()

    def exchange(self, connection, data):
        started = time.monotonic()
        connection.sendall(data)
        received = b""
        while len(received) < len(data):
            chunk = connection.recv(65536)
            self.assertTrue(chunk, "the relay closed the connection in the middle of an answer")
            received += chunk
        self.assertEqual(received, data)
        return time.monotonic() - started

    def test_a_fresh_connection_costs_two_round_trips_and_each_further_request_one(self):
        with socket.create_connection(("127.0.0.1", self.port)) as connection:
            connection.settimeout(10)
            first = self.exchange(connection, b"ping\n")
            second = self.exchange(connection, b"ping again\n")
        self.assertGreaterEqual(first, 2 * RTT)
        self.assertLess(first, 2 * RTT + SLACK)
        self.assertGreaterEqual(second, RTT)
        self.assertLess(second, RTT + SLACK)

    def test_bytes_pass_whole_and_in_order_and_each_connection_is_logged(self):
        body = bytes(range(256)) * 4096
        for _ in range(2):
            with socket.create_connection(("127.0.0.1", self.port)) as connection:
                connection.settimeout(10)
                self.exchange(connection, body)
        self.assertEqual(self.log.read_text().splitlines(), ["connection 1", "connection 2"])

    def test_an_upstream_that_refuses_closes_the_client_after_the_handshake_time(self):
        with socket.socket() as unused:
            unused.bind(("127.0.0.1", 0))
            closed_port = unused.getsockname()[1]
        self.relay.terminate()
        self.relay.wait(10)
        self.scratch.cleanup()
        self.start_relay(closed_port)
        with socket.create_connection(("127.0.0.1", self.port)) as connection:
            connection.settimeout(10)
            started = time.monotonic()
            connection.sendall(b"ping\n")
            try:
                self.assertEqual(connection.recv(100), b"")
            except ConnectionResetError:
                pass
            self.assertGreaterEqual(time.monotonic() - started, RTT * 0.9)


if __name__ == "__main__":
    unittest.main()
