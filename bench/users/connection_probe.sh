#!/usr/bin/env bash
# The server program's connection cap under clients that hold connections, against a
# throw-away PostgreSQL cluster, while a probe opens a new connection every 100 ms and asks
# GET /api/v1/stats (retrying at once when its connection is closed unanswered, for at most
# 1 s; a probe not answered within 1 s of its start counts as unanswered):
#  1. pipeline: CLIENTS (default 1100) clients that each send PIPELINED (default 320)
#     pipelined requests for ASSET (default /css/default.css, the 24 KiB style sheet; the 2 MB
#     player script is /videojs/video.js/video.js) and never read an answer; a client whose
#     connection is closed connects again and does the same (for LOAD_SECONDS, default 30);
#  2. streams: STREAMS (default 1024) accounts, each signed in with a session of its own,
#     open the notification event stream (GET /api/v1/auth/notifications) at once and keep it
#     open (for LOAD_SECONDS), reading what it sends;
#  3. guessers: CLIENTS (default 1100) keep-alive clients from one address (127.0.0.2) that each
#     post a wrong password for one account, read the answer and post the next at once; a client
#     whose connection is closed connects again and goes on (for LOAD_SECONDS). Also counted: the
#     answers by status (401 a checked guess, 429 a refusal).
# For each: the probes' count, answered share, p50, p99 and longest wait, how many took more
# than one connection, and the established connections to the server (sampled) with the
# clients' connects and closings. Builds nothing: pass the build folder that holds
# server/nimbrel-server and tests/support/pg/pg_cluster. The server runs on SERVER_CORES
# (default 0), the clients on LOAD_CORES (default 3,4), the probe on PROBE_CORES (default 5).
# Given a second build folder, REFERENCE_BUILD_DIR, runs the pipeline probe (or the guessers',
# when asked for) RUNS times (default 5) on each program, the reference's first and then this
# build's, turn about, each on a fresh server process, and ends with one line a run: unanswered,
# p50, p99 and longest wait.
#   bench/users/connection_probe.sh BUILD_DIR [pipeline|streams|guessers|both] [REFERENCE_BUILD_DIR]
set -euo pipefail
usage="usage: bench/users/connection_probe.sh BUILD_DIR [pipeline|streams|guessers|both] [REFERENCE_BUILD_DIR]"
build=$(cd "${1:?$usage}" && pwd)
which_probe=${2:-both}
reference=${3:+$(cd "$3" && pwd)/server/nimbrel-server}
root=$(cd "$(dirname "$0")/../.." && pwd)
server=$build/server/nimbrel-server
pg_cluster=$build/tests/support/pg/pg_cluster
for program in "$server" "$pg_cluster" ${reference:+"$reference"}; do
  [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done
# Every client connection is a descriptor on each side.
ulimit -n "$(ulimit -Hn)"
[ "$(ulimit -n)" -ge 4096 ] || { echo "the open-file limit $(ulimit -n) is too low: 4096 at least" >&2; exit 1; }

source "$root/bench/http/common.sh"
prepare_server "$pg_cluster" "$root" "$build"
PAVONA_CONFIG+=$'\ncaptcha_enabled: false'
(cd "$work/server" && "$server" --migrate >/dev/null)
pin_server=(taskset -c "${SERVER_CORES:-0}")
pin_load=(taskset -c "${LOAD_CORES:-3,4}")
pin_probe=(taskset -c "${PROBE_CORES:-5}")
database_url=$(head -n 1 "$work/pg.state")

start_server_program "$server"
port=$server_port

# The accounts of the streams: one signed up through the form, the others copied from it in
# the database, each with a session of its own.
sessions=$work/sessions
if [ "$which_probe" != pipeline ] && [ "$which_probe" != guessers ]; then
  curl -s -o /dev/null -X POST --data 'email=stream0%40example.org&password=bench-password-1' \
    "http://127.0.0.1:$port/login?type=pavona"
  psql -q -v ON_ERROR_STOP=1 "$database_url" >/dev/null <<SQL
INSERT INTO users (updated, notifications, subscriptions, email, preferences, password, token, watched,
                   feed_needs_update)
SELECT updated, notifications, subscriptions, 'stream' || i || '@example.org', preferences, password,
       token || i, watched, feed_needs_update
FROM users, generate_series(1, ${STREAMS:-1024} - 1) AS i WHERE email = 'stream0@example.org';
-- The server keeps the SHA-256 digest of a session id.
INSERT INTO session_ids (id, email, issued)
SELECT encode(sha256(convert_to('bench-session-' || md5(email), 'UTF8')), 'hex'), email, now() FROM users;
SQL
  psql -At "$database_url" -c "SELECT 'bench-session-' || md5(email) FROM users" >"$sessions"
fi

# The account the guessers guess at, signed up through the form.
sign_up_victim() {
  curl -s -o /dev/null -X POST --data 'email=victim%40example.org&password=the-right-password' \
    "http://127.0.0.1:$port/login?type=pavona"
}

run_probe() {
  "${pin_load[@]}" python3 - "$1" "$port" "$server_pid" "$sessions" "${pin_probe[@]}" <<'PY'
import errno, os, select, socket, statistics, subprocess, sys, time

mode, port, server_pid, sessions_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
pin_probe = sys.argv[5:]
seconds = float(os.environ.get("LOAD_SECONDS", "30"))
clients = int(os.environ.get("CLIENTS", "1100"))
pipelined = int(os.environ.get("PIPELINED", "320"))

PROBE = r'''
import socket, sys, threading, time
port, seconds, out = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
results = []  # (wait in ms or None, connections it took, start in s)
def probe(start):
    tries = 0
    while time.perf_counter() - start < 1.0:
        tries += 1
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=max(0.01, 1.0 - (time.perf_counter() - start)))
            s.sendall(b"GET /api/v1/stats HTTP/1.1\r\nHost: probe\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            s.close()
            if data.startswith(b"HTTP/1.1 200"):
                results.append(((time.perf_counter() - start) * 1000, tries, start - begin))
                return
        except OSError:
            pass
        time.sleep(0.005)
    results.append((None, tries, start - begin))
threads = []
begin = time.perf_counter()
k = 0
while time.perf_counter() - begin < seconds:
    at = begin + k * 0.1
    time.sleep(max(0.0, at - time.perf_counter()))
    t = threading.Thread(target=probe, args=(time.perf_counter(),))
    t.start()
    threads.append(t)
    k += 1
for t in threads:
    t.join()
with open(out, "w") as f:
    for ms, tries, at in sorted(results, key=lambda r: r[2]):
        f.write(f"{at:.2f} {tries} {'' if ms is None else ms}\n")
'''

def established():
    out = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{port} )"],
                         capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if line.strip())

def rss_mib():
    with open(f"/proc/{server_pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024

class Clients:
    """Non-blocking clients on one epoll: each connects, writes its requests, and then waits
    (without reading, unless `reads`) until the server closes it."""

    def __init__(self, requests, reads, reconnect):
        self.requests, self.reads, self.reconnect = requests, reads, reconnect
        self.poll = select.epoll()
        self.socks = {}  # fd -> [socket, index, pending bytes, first answer bytes]
        self.connects = self.closings = self.refused = 0
        self.statuses = {}
        # Until when a client whose connection is closed connects again: the end of the load,
        # not the end of one run() call, or every call would lose the clients closed in its
        # last poll.
        self.stop_at = float("inf")

    def open(self, index):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        err = s.connect_ex(("127.0.0.1", port))
        if err not in (0, errno.EINPROGRESS):
            s.close()
            self.refused += 1
            return False
        self.connects += 1
        self.socks[s.fileno()] = [s, index, self.requests[index], b""]
        self.poll.register(s.fileno(), select.EPOLLOUT | select.EPOLLRDHUP)
        return True

    def close(self, fd):
        s, index = self.socks.pop(fd)[:2]
        self.poll.unregister(fd)
        s.close()
        self.closings += 1
        if self.reconnect and time.perf_counter() < self.stop_at:
            self.open(index)

    def run(self, until):
        while time.perf_counter() < until:
            for fd, ev in self.poll.poll(0.05):
                entry = self.socks.get(fd)
                if entry is None:
                    continue
                s = entry[0]
                if ev & select.EPOLLOUT and entry[2]:
                    try:
                        n = s.send(entry[2])
                        entry[2] = entry[2][n:]
                    except BlockingIOError:
                        pass
                    except OSError:
                        self.close(fd)
                        continue
                    if not entry[2]:
                        self.poll.modify(fd, (select.EPOLLIN if self.reads else 0) | select.EPOLLRDHUP)
                    continue
                if ev & select.EPOLLIN:
                    try:
                        data = s.recv(65536)
                    except OSError:
                        data = b""
                    if data:
                        self.received(fd, entry, data)
                        continue
                    self.close(fd)
                    continue
                if ev & (select.EPOLLRDHUP | select.EPOLLHUP | select.EPOLLERR):
                    self.close(fd)

    def received(self, fd, entry, data):
        """Counts the status of the first answer."""
        if len(entry[3]) < 12:
            entry[3] += data[:12]
            if len(entry[3]) >= 12:
                code = entry[3][9:12].decode(errors="replace")
                self.statuses[code] = self.statuses.get(code, 0) + 1

    def shut(self):
        for fd in list(self.socks):
            s = self.socks.pop(fd)[0]
            s.close()

def percentile(ms, q):
    return ms[min(len(ms) - 1, int(q * (len(ms) - 1) + 0.5))]

def probe_run(label, clients_obj, ramp):
    out = f"/tmp/connection-probe-{os.getpid()}.txt"
    # Idle first: a baseline of two seconds, then the load.
    probe = subprocess.Popen(pin_probe + [sys.executable, "-c", PROBE, str(port), str(seconds + 2), out])
    begin = time.perf_counter()
    clients_obj.stop_at = begin + 2 + seconds
    clients_obj.run(begin + 2)
    ramp()
    samples = []
    t = time.perf_counter()
    while time.perf_counter() < begin + 2 + seconds:
        clients_obj.run(min(time.perf_counter() + 1, begin + 2 + seconds))
        samples.append((time.perf_counter() - begin - 2, established(), len(clients_obj.socks), rss_mib()))
    probe.wait()
    clients_obj.shut()
    rows = [line.split() for line in open(out)]
    os.unlink(out)
    # The probes of the load phase: those that started after the first two seconds.
    load = [r for r in rows if float(r[0]) >= 2]
    answered = sorted(float(r[2]) for r in load if len(r) == 3)
    unanswered = sum(1 for r in load if len(r) == 2)
    retried = sum(1 for r in load if int(r[1]) > 1)
    late_at = [float(r[0]) - 2 for r in load if len(r) == 2 or float(r[2]) > 500]
    # As ranges of seconds into the load: "0.0-3.9 12.4".
    late, run = [], []
    for at in late_at:
        if run and at - run[-1] > 0.15:
            late.append(f"{run[0]:.1f}" + (f"-{run[-1]:.1f}" if len(run) > 1 else ""))
            run = []
        run.append(at)
    if run:
        late.append(f"{run[0]:.1f}" + (f"-{run[-1]:.1f}" if len(run) > 1 else ""))
    print(f"{label}: probes {len(load)}, answered within 1 s {len(answered)}, unanswered {unanswered}, "
          f"needed more than one connection {retried}")
    if late:
        print(f"   seconds into the load of the probes unanswered or slower than 500 ms: {' '.join(late[:40])}")
    if os.environ.get("SUMMARY"):
        with open(os.environ["SUMMARY"], "a") as f:
            waits = (f"p50 {statistics.median(answered):.1f} ms, p99 {percentile(answered, 0.99):.1f} ms, "
                     f"longest {answered[-1]:.1f} ms") if answered else "none answered"
            f.write(f"{os.environ.get('RUN_LABEL', label)}: unanswered {unanswered} of {len(load)}, {waits}\n")
    if answered:
        print(f"   wait p50 {statistics.median(answered):.1f} ms, p99 {percentile(answered, 0.99):.1f} ms, "
              f"longest {answered[-1]:.1f} ms")
    print(f"   client connects {clients_obj.connects} (refused {clients_obj.refused}), closed by the server "
          f"{clients_obj.closings}; first answers {dict(sorted(clients_obj.statuses.items()))}")
    print("   seconds  established  clients-open  server-RSS-MiB")
    for at, est, open_, rss in samples[:: max(1, len(samples) // 10)] + samples[-1:]:
        print(f"   {at:7.1f}  {est:11d}  {open_:12d}  {rss:14.1f}")

class Guessers(Clients):
    """Keep-alive clients from 127.0.0.2 that post a wrong password, read the whole answer and
    post the next at once; a client whose connection is closed connects again."""

    def __init__(self):
        super().__init__([b""] * clients, reads=True, reconnect=True)
        self.sent = 0

    def guess(self):
        self.sent += 1
        body = f"email=victim%40example.org&password=guess-{self.sent}".encode()
        return (b"POST /login?type=pavona HTTP/1.1\r\nHost: bench\r\n"
                b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + str(len(body)).encode() + b"\r\n\r\n" + body)

    def open(self, index):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind(("127.0.0.2", 0))
        err = s.connect_ex(("127.0.0.1", port))
        if err not in (0, errno.EINPROGRESS):
            s.close()
            self.refused += 1
            return False
        self.connects += 1
        self.socks[s.fileno()] = [s, index, self.guess(), b""]
        self.poll.register(s.fileno(), select.EPOLLOUT | select.EPOLLRDHUP)
        return True

    def received(self, fd, entry, data):
        """Reads the answer whole (its Content-Length), counts its status and sends the next."""
        got = entry[3] + data
        end = got.find(b"\r\n\r\n")
        head = got[:end].decode(errors="replace") if end >= 0 else ""
        length = 0
        for line in head.split("\r\n")[1:]:
            name, _, value = line.partition(":")
            if name.lower() == "content-length":
                length = int(value.strip())
        if end < 0 or len(got) < end + 4 + length:
            entry[3] = got
            return
        entry[3] = b""
        code = head[9:12]
        self.statuses[code] = self.statuses.get(code, 0) + 1
        if "connection: close" in head.lower():
            self.close(fd)
            return
        entry[2] = self.guess()
        self.poll.modify(fd, select.EPOLLOUT | select.EPOLLRDHUP)

asset = os.environ.get("ASSET", "/css/default.css")
if mode == "guessers":
    c = Guessers()
    def ramp():
        for i in range(clients):
            c.open(i)
    print(f"3. {clients} keep-alive clients from one address guessing one account's password, for {seconds:.0f} s")
    probe_run("guessers", c, ramp)
elif mode == "pipeline":
    request = f"GET {asset} HTTP/1.1\r\nHost: bench\r\n\r\n".encode() * pipelined
    c = Clients([request] * clients, reads=False, reconnect=True)
    def ramp():
        for i in range(clients):
            c.open(i)
    print(f"1. {clients} clients that each pipeline {pipelined} requests for {asset} and never read, "
          f"for {seconds:.0f} s")
    probe_run("pipeline", c, ramp)
else:
    sids = [line.strip() for line in open(sessions_file) if line.strip()]
    requests = [(f"GET /api/v1/auth/notifications HTTP/1.1\r\nHost: bench\r\nCookie: SID={sid}\r\n\r\n").encode()
                for sid in sids]
    c = Clients(requests, reads=True, reconnect=False)
    def ramp():
        for i in range(len(sids)):
            c.open(i)
    print(f"2. {len(sids)} notification streams of as many accounts, kept open for {seconds:.0f} s")
    probe_run("streams", c, ramp)
PY
}

if [ -n "$reference" ]; then
  # The server started above gives its place to the ones of each run.
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  export SUMMARY=$work/summary
  : >"$SUMMARY"
  for run in $(seq "${RUNS:-5}"); do
    for which in reference this; do
      program=$server
      [ "$which" = reference ] && program=$reference
      start_server_program "$program"
      port=$server_port
      echo "run $run, $which: $program"
      export RUN_LABEL="run $run, $which"
      [ "$which_probe" = guessers ] && sign_up_victim
      run_probe "$([ "$which_probe" = guessers ] && echo guessers || echo pipeline)"
      kill "$server_pid"
      wait "$server_pid" 2>/dev/null || true
    done
  done
  echo
  cat "$SUMMARY"
  exit 0
fi

case $which_probe in
  pipeline | streams) run_probe "$which_probe" ;;
  guessers) sign_up_victim && run_probe guessers ;;
  both) run_probe pipeline && run_probe streams ;;
  *) echo "unknown probe $which_probe" >&2; exit 1 ;;
esac
