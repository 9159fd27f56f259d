#!/usr/bin/env python3
"""Clients for bench/http/front_load.sh.

  front_clients.py idle PORT COUNT      opens COUNT keep-alive connections, each after one
                                        request answered, prints "open COUNT" and holds them
  front_clients.py bodies PORT COUNT N  COUNT clients at once each POST an N-byte body to
                                        /discard; prints how they were answered
"""
import socket
import sys
import threading
import time


def idle(port, count):
    held = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"GET / HTTP/1.1\r\nHost: bench\r\n\r\n")
        answer = b""
        while b"Hello, World!" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                raise SystemExit("connection closed after %d" % len(held))
            answer += chunk
        held.append(s)
    print("open", len(held), flush=True)
    while True:
        time.sleep(3600)


def bodies(port, count, size):
    outcomes = {}
    lock = threading.Lock()
    start = threading.Barrier(count)

    def client():
        s = socket.create_connection(("127.0.0.1", port))
        s.settimeout(30)
        start.wait()
        sent = 0
        try:
            s.sendall(b"POST /discard HTTP/1.1\r\nHost: bench\r\nContent-Length: %d\r\n\r\n" % size)
            block = b"\0" * (256 * 1024)
            while sent < size:
                sent += s.send(block[: min(len(block), size - sent)])
        except OSError:
            pass  # the server answered and closed without reading the body
        try:
            answer = s.recv(4096)
            outcome = answer.split(b"\r\n", 1)[0].decode() if answer else "closed, no answer"
        except OSError as e:
            outcome = "no answer (%s)" % type(e).__name__
        outcome += ", whole body sent" if sent >= size else ", body cut short"
        with lock:
            outcomes[outcome] = outcomes.get(outcome, 0) + 1

    threads = [threading.Thread(target=client) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for outcome, n in sorted(outcomes.items()):
        print("  %3d clients: %s" % (n, outcome))


if __name__ == "__main__":
    mode, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if mode == "idle":
        idle(port, count)
    else:
        bodies(port, count, int(sys.argv[4]))
