#!/usr/bin/env bash
# The server program under the data-control form's heavy uploads, against a throw-away
# PostgreSQL cluster:
#  1. the server's resident memory (VmRSS before, VmHWM after) while 10 anonymous clients each
#     post a 128 MiB file to POST /data_control at once, with the statuses they got (first, so
#     that the peak is theirs);
#  2. a probe (GET /api/v1/stats, one keep-alive connection, every 10 ms) while a signed-in
#     account imports a watch-history file of ENTRIES videos through POST /data_control, and
#     while that account then opens its history page: the probe's p50, p99 and longest wait in
#     each phase, and how long the import and the page took.
# Builds nothing: pass the build folder that holds server/nimbrel-server and
# tests/support/pg/pg_cluster. The server runs on SERVER_CORES (default 2), the clients on
# LOAD_CORES (default 3,4).
#   bench/users/import_load.sh BUILD_DIR [ENTRIES]
set -euo pipefail
build=$(cd "${1:?usage: bench/users/import_load.sh BUILD_DIR [ENTRIES]}" && pwd)
entries=${2:-100000}
root=$(cd "$(dirname "$0")/../.." && pwd)
server=$build/server/nimbrel-server
pg_cluster=$build/tests/support/pg/pg_cluster
for program in "$server" "$pg_cluster"; do
  [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done

source "$root/bench/http/common.sh"
prepare_server "$pg_cluster" "$root" "$build"
PAVONA_CONFIG+=$'\ncaptcha_enabled: false'
# The account needs the server's tables.
(cd "$work/server" && "$server" --migrate >/dev/null)
pin_server=(taskset -c "${SERVER_CORES:-2}")
pin_load=(taskset -c "${LOAD_CORES:-3,4}")

start_server_program "$server"
port=$server_port

"${pin_load[@]}" python3 - "$port" "$server_pid" "$entries" <<'PY'
import html, http.client, re, statistics, sys, threading, time, urllib.parse

port, server_pid, entries = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])

def status_kb(name):
    with open(f"/proc/{server_pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])

def connect():
    return http.client.HTTPConnection("127.0.0.1", port, timeout=600)

def sign_up():
    c = connect()
    body = urllib.parse.urlencode({"email": "bench@example.org", "password": "bench-password-1"})
    c.request("POST", "/login?type=pavona", body, {"Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse()
    r.read()
    sid = re.search(r"SID=([^;]+)", r.getheader("Set-Cookie") or "")
    if not sid:
        sys.exit(f"no session after signing up: {r.status} {r.getheaders()}")
    cookie = "SID=" + sid.group(1)
    c.request("GET", "/data_control", headers={"Cookie": cookie})
    r = c.getresponse()
    page = r.read().decode()
    # The page's other forms (signing out, in the header) carry tokens of their own.
    tokens = [html.unescape(t) for t in re.findall(r'name="csrf_token" value="([^"]+)"', page)]
    tokens = [t for t in tokens if ":data_control" in t]
    if not tokens:
        sys.exit(f"no form token for the data-control form: {r.status}")
    return cookie, tokens[0]

def history_file(n):
    ids = [f"{i:011d}".replace("0", "A") for i in range(n)]
    items = ",".join(
        '{"header":"YouTube","title":"Watched a video","titleUrl":"https://www.youtube.com/watch?v=%s",'
        '"time":"2024-01-01T00:00:00.000Z","products":["YouTube"]}' % i for i in ids)
    return ("[" + items + "]").encode()

def multipart(fields, files):
    boundary = "benchboundary7MA4YWxkTrZu0gW"
    parts = []
    for name, value in fields:
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'.encode())
    for name, filename, content_type, data in files:
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"; filename="{filename}"\r\n'
                     f'Content-Type: {content_type}\r\n\r\n'.encode() + data + b"\r\n")
    parts.append(f"--{boundary}--\r\n".encode())
    return b"".join(parts), "multipart/form-data; boundary=" + boundary

class Probe:
    def __init__(self):
        self.samples = []  # (phase, ms)
        self.phase = "idle"
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        c = connect()
        while not self.stop:
            start = time.perf_counter()
            c.request("GET", "/api/v1/stats")
            r = c.getresponse()
            r.read()
            self.samples.append((self.phase, (time.perf_counter() - start) * 1000))
            time.sleep(0.01)

    def report(self, phase):
        ms = sorted(v for p, v in self.samples if p == phase)
        if not ms:
            return f"{phase}: no probe answered"
        p99 = ms[min(len(ms) - 1, int(0.99 * (len(ms) - 1) + 0.5))]
        return (f"{phase:<14} probes {len(ms):>5}: p50 {statistics.median(ms):7.1f} ms, p99 {p99:7.1f} ms, "
                f"longest {ms[-1]:7.1f} ms")

size = 128 * 2**20
print(f"1. 10 anonymous posts of {size // 2**20} MiB each to POST /data_control at once")
chunk = b"x" * 2**20
results = []

def upload():
    boundary = "benchboundaryAnonymous"
    head = (f'--{boundary}\r\nContent-Disposition: form-data; name="import_youtube_wh"; '
            f'filename="h.json"\r\nContent-Type: application/json\r\n\r\n').encode()
    tail = f"\r\n--{boundary}--\r\n".encode()
    length = len(head) + size + len(tail)
    start = time.perf_counter()
    try:
        c = connect()
        c.putrequest("POST", "/data_control")
        c.putheader("Content-Type", "multipart/form-data; boundary=" + boundary)
        c.putheader("Content-Length", str(length))
        c.endheaders()
        try:
            c.send(head)
            for _ in range(size // len(chunk)):
                c.send(chunk)
            c.send(tail)
        except OSError:
            pass  # an early answer closes the connection: read it
        r = c.getresponse()
        r.read()
        results.append((r.status, time.perf_counter() - start))
    except OSError as e:
        results.append((type(e).__name__, time.perf_counter() - start))

rss_before = status_kb("VmRSS")
hwm_before = status_kb("VmHWM")
threads = [threading.Thread(target=upload) for _ in range(10)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(f"   answers: {sorted(str(s) for s, _ in results)}; slowest {max(t for _, t in results):.2f} s")
print(f"   VmRSS before {rss_before / 1024:.1f} MiB, VmHWM before {hwm_before / 1024:.1f} MiB, "
      f"VmHWM after {status_kb('VmHWM') / 1024:.1f} MiB, VmRSS after {status_kb('VmRSS') / 1024:.1f} MiB")

cookie, token = sign_up()
data = history_file(entries)
body, content_type = multipart([("csrf_token", token)],
                               [("import_youtube_wh", "watch-history.json", "application/json", data)])
print(f"2. watch-history import of {entries} entries ({len(data) / 2**20:.1f} MiB), probing GET /api/v1/stats")
probe = Probe()
time.sleep(1)
probe.phase = "import"
c = connect()
start = time.perf_counter()
c.request("POST", "/data_control", body, {"Cookie": cookie, "Content-Type": content_type})
r = c.getresponse()
answer = r.read()
import_s = time.perf_counter() - start
if r.status != 302:
    sys.exit(f"the import was refused: {r.status} {answer[:3000]}")
probe.phase = "history page"
start = time.perf_counter()
c.request("GET", "/feed/history", headers={"Cookie": cookie})
page = c.getresponse()
page.read()
page_s = time.perf_counter() - start
time.sleep(0.5)
probe.phase = "after"
time.sleep(1)
probe.stop = True
probe.thread.join()
print(f"   import answered {r.status} {r.getheader('Location')} in {import_s:.2f} s; "
      f"history page {page.status} in {page_s * 1000:.0f} ms")
for phase in ("idle", "import", "history page", "after"):
    print("   " + probe.report(phase))
PY
