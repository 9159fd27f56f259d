#!/usr/bin/env bash
# The server program's peak memory under signed-in uploads, against a throw-away PostgreSQL
# cluster: UPLOADS (default 10) clients of one signed-in account post to /data_control at once,
# each a multipart body of UPLOAD_MIB (default 128, the default max_upload_size) whose first
# part is a file, not the form's token, and send all of it unless the server answers or closes
# first. With WITH_TOKEN=1 the first part is the form's own token, so each body is read whole
# and its file imported (e.g. UPLOADS=4 UPLOAD_MIB=120 WITH_TOKEN=1). Reports the answers' statuses, how much each client could
# send, and the server's resident memory before and its peak (VmHWM) after. Given a second build
# folder, REFERENCE_BUILD_DIR, runs the same against its program first. Builds nothing: pass
# the build folder that holds server/nimbrel-server and tests/support/pg/pg_cluster.
#   bench/users/upload_rss_probe.sh BUILD_DIR [REFERENCE_BUILD_DIR]
set -euo pipefail
usage="usage: bench/users/upload_rss_probe.sh BUILD_DIR [REFERENCE_BUILD_DIR]"
build=$(cd "${1:?$usage}" && pwd)
reference=${2:+$(cd "$2" && pwd)/server/nimbrel-server}
root=$(cd "$(dirname "$0")/../.." && pwd)
server=$build/server/nimbrel-server
pg_cluster=$build/tests/support/pg/pg_cluster
for program in "$server" "$pg_cluster" ${reference:+"$reference"}; do
  [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done

source "$root/bench/http/common.sh"
prepare_server "$pg_cluster" "$root" "$build"
PAVONA_CONFIG+=$'\ncaptcha_enabled: false'
(cd "$work/server" && "$server" --migrate >/dev/null)
pin_server=(taskset -c "${SERVER_CORES:-0}")

probe() {
  start_server_program "$1"
  curl -s -o /dev/null -c "$work/jar" -X POST --data 'email=upload%40example.org&password=bench-password-1' \
    "http://127.0.0.1:$server_port/login?type=pavona"
  local sid
  sid=$(awk '$6 == "SID" { print $7 }' "$work/jar")
  [ -n "$sid" ] || { echo "no session from /login" >&2; exit 1; }
  local token=""
  if [ -n "${WITH_TOKEN:-}" ]; then
    token=$(curl -s -b "SID=$sid" "http://127.0.0.1:$server_port/data_control" |
      python3 -c 'import html, re, sys
page = sys.stdin.read()
form = page[page.find("action=\"/data_control"):]
print(html.unescape(re.search(r"name=\"csrf_token\" value=\"([^\"]*)\"", form).group(1)))')
    [ -n "$token" ] || { echo "no form token on /data_control" >&2; exit 1; }
  fi
  echo "$1"
  python3 - "$server_port" "$server_pid" "$sid" "$token" <<'PY'
import os, socket, sys, threading

port, pid, sid, token = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
uploads = int(os.environ.get("UPLOADS", "10"))
size = int(os.environ.get("UPLOAD_MIB", "128")) * 1024 * 1024

def status_kib(field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])

first = (b"--XyZ\r\nContent-Disposition: form-data; name=\"import_youtube\"; filename=\"subs.csv\"\r\n"
         b"Content-Type: text/csv\r\n\r\nChannel Id\n")
if token:
    first = (b"--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\n" + token.encode() + b"\r\n"
             + first)
last = b"\r\n--XyZ--\r\n"
head = (f"POST /data_control HTTP/1.1\r\nHost: bench\r\nCookie: SID={sid}\r\n"
        f"Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: {size}\r\n\r\n").encode()
filler = b"a" * (64 * 1024)
results = [None] * uploads

def upload(i):
    s = socket.create_connection(("127.0.0.1", port))
    sent = 0
    try:
        s.sendall(head + first)
        sent = len(first)
        rest = size - len(first) - len(last)
        while rest > 0:
            piece = filler[: min(rest, len(filler))]
            s.sendall(piece)
            sent += len(piece)
            rest -= len(piece)
        s.sendall(last)
        sent += len(last)
    except OSError:
        pass
    status = "none"
    try:
        s.settimeout(120)
        data = s.recv(64)
        if data.startswith(b"HTTP/1.1 "):
            status = data[9:12].decode()
    except OSError:
        pass
    s.close()
    results[i] = (status, sent)

before = status_kib("VmRSS")
threads = [threading.Thread(target=upload, args=(i,)) for i in range(uploads)]
for t in threads:
    t.start()
for t in threads:
    t.join()
peak = status_kib("VmHWM")
statuses = {}
for status, _ in results:
    statuses[status] = statuses.get(status, 0) + 1
print(f"   {uploads} uploads of {size // (1024 * 1024)} MiB {'with' if token else 'without'} a token: answers {statuses}, "
      f"sent by a client at most {max(s for _, s in results) / 1048576:.1f} MiB")
print(f"   server RSS before {before / 1024:.1f} MiB, peak {peak / 1024:.1f} MiB")
PY
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
}

[ -n "$reference" ] && probe "$reference"
probe "$server"
