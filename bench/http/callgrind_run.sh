#!/usr/bin/env bash
# User-space instructions and heap allocations per request in steady state, for the server
# program (server/nimbrel-server, its whole handler chain) and for nginx (one process), both
# under callgrind: each gets WARMUP requests, then collection is switched on for REQUESTS more
# on one keep-alive connection. Prints, per path, the instructions and the calls of the
# allocator (malloc, calloc, realloc, the aligned forms) per request. Request lines are
# written by neither (REQUEST_LOG=1: by both, see common.sh). The server runs against a
# throw-away PostgreSQL cluster (tests/support/pg/pg_cluster). Builds nothing.
#   bench/http/callgrind_run.sh BUILD_DIR [REQUESTS] [WARMUP]
#   VIDEO_ROW=DIR adds the watch page, the embed page and the video JSON of the video that
#   bench/pages/hot_load --save-video DIR wrote, stored in the table as just built (nginx serves
#   the bytes the server answered). PATHS="..." measures only the paths given.
#   LIKE_PID=PID runs a copy of the server program PID instead (its environment, working folder
#   and so its database, fake platform and configuration, as bench/pages/hot_load --hold holds
#   them); HEADER="Name: value" is sent with every request (the feed's session cookie):
#     LIKE_PID=... HEADER="Cookie: SID=..." PATHS="/feed/subscriptions" bench/http/callgrind_run.sh build
#   VARY=cookie|agent|language gives every request its own value of that header (a cookie the
#   server does not read, the User-Agent, or an Accept-Language that still chooses English), so
#   that the server writes each page afresh rather than re-sending a repeat's bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: bench/http/callgrind_run.sh BUILD_DIR [REQUESTS] [WARMUP]}" && pwd)
requests=${2:-2000}
warmup=${3:-500}
server=$build/server/nimbrel-server
pg_cluster=$build/tests/support/pg/pg_cluster
assets=$build/server/assets
for program in "$server" "$pg_cluster"; do
  [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done
command -v valgrind >/dev/null && command -v callgrind_control >/dev/null && command -v nginx >/dev/null ||
  { echo "needs valgrind and nginx" >&2; exit 1; }

source "$(dirname "$0")/common.sh"
if [ -n "${LIKE_PID:-}" ]; then
  # The copy's environment is the held server's, itself started with few outside variables.
  mapfile -d '' -t like_environment <"/proc/$LIKE_PID/environ"
  like_folder=$(readlink "/proc/$LIKE_PID/cwd")
  mkdir -p "$work/server"
else
  prepare_server "$pg_cluster" "$root" "$build"
fi

# A page (the rendered home page, which nginx serves as the saved bytes), a 404 and a file.
paths=(/ /no/such/page /css/pure-min.css)
video_id=
if [ -n "${VIDEO_ROW:-}" ]; then
  video_id=$(cat "$VIDEO_ROW/id")
  paths+=("/watch?v=$video_id" "/embed/$video_id?local=true&autoplay=1" "/api/v1/videos/$video_id")
fi
[ -n "${PATHS:-}" ] && read -r -a paths <<<"$PATHS"
case "${VARY:=}" in
  '' | cookie | agent | language) ;;
  *) echo "VARY takes cookie, agent or language" >&2; exit 1 ;;
esac
# The video's row needs the server's tables.
[ -n "$video_id" ] && (cd "$work/server" && "$server" --migrate >/dev/null)
[ -n "${LIKE_PID:-}" ] || PAVONA_CONFIG+=$'\ndefault_user_preferences:\n  default_home: "Search"'
mkdir -p "$work/page"

# Sends N GET requests for PATH to PORT on one keep-alive connection and reads each answer;
# with VARY each request has a value of its own.
ask() {
  python3 - "$1" "$2" "$3" "$VARY" "${HEADER:-}" <<'PY'
import socket, sys
port, path, count, vary = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
fixed = sys.argv[5] + "\r\n" if sys.argv[5] else ""
s = socket.create_connection(("127.0.0.1", port))
s.settimeout(120)
VARIED = {
    "cookie": "Cookie: _visit=GA1.1.{}\r\n",
    "agent": "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0 Build/{}\r\n",
    "language": "Accept-Language: en-US,en;q=0.9,x-v{};q=0.1\r\n",
}
# Apart from earlier calls' values too: a repeat could be answered from its kept bytes.
first = int.from_bytes(open("/dev/urandom", "rb").read(4), "little") * 1000000
buffer = b""
for n in range(count):
    varied = VARIED[vary].format(first + n) if vary else ""
    s.sendall(f"GET {path} HTTP/1.1\r\nHost: bench\r\n{fixed}{varied}\r\n".encode())
    while b"\r\n\r\n" not in buffer:
        buffer += s.recv(65536)
    head, buffer = buffer.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(buffer) < length:
        buffer += s.recv(65536)
    buffer = buffer[length:]
PY
}

# Reads the callgrind profile FILE: total instructions and the calls of the allocators.
summary() {
  python3 - "$1" "$2" <<'PY'
import re, sys
path, count = sys.argv[1], int(sys.argv[2])
# Every entry point of the C allocator (operator new calls malloc, and is counted there).
ALLOCATORS = {"malloc", "calloc", "realloc", "reallocarray", "posix_memalign", "aligned_alloc", "memalign",
              "valloc", "pvalloc"}
names, allocs, total, target = {}, 0, 0, None
for line in open(path, errors="replace"):
    if line.startswith("summary:") or line.startswith("totals:"):
        total = max(total, int(line.split()[1]))
    # Names are given once, at the first fn= or cfn= of an id, and shared by both.
    m = re.match(r"(c?)fn=\((\d+)\)(?: (.*))?", line)
    if m:
        if m.group(3):
            names[m.group(2)] = m.group(3).strip()
        if m.group(1):
            target = names.get(m.group(2), "")
        continue
    if line.startswith("calls=") and target is not None:
        if target.split("'")[0] in ALLOCATORS:
            allocs += int(line.split()[0][6:])
        target = None
print(f"{total / count:.0f} instructions, {allocs / count:.2f} allocations per request")
PY
}

# profile NAME PATH PORT PID PROFILE: warms the program up, counts REQUESTS for PATH, stops
# the program (which writes the profile) and prints the figures.
profile() {
  local name=$1 path=$2 port=$3 pid=$4 file=$5
  ask "$port" "$path" "$warmup"
  callgrind_control -i on "$pid" >/dev/null
  ask "$port" "$path" "$requests"
  callgrind_control -i off "$pid" >/dev/null
  # Under valgrind a signal can go unnoticed: ask again until the program has ended.
  for _ in $(seq 60); do
    kill -TERM "$pid" 2>/dev/null || break
    sleep 1
  done
  wait "$pid" 2>/dev/null || true
  printf '%-6s %-44s %s%s\n' "$name" "$path" "$(summary "$file" "$requests")" "${VARY:+ (each with its own $VARY)}"
}

cat >"$work/nginx.conf" <<CONF
master_process off;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  $(nginx_access_log)
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  sendfile on;
  open_file_cache max=1000;
  server {
    listen 127.0.0.1:NGINX_PORT;
    root $assets;
    add_header Cache-Control "max-age=2629800";
    location = / { root $work/page; try_files /index.html =404; }
    location = /watch { root $work/page; try_files /watch.html =404; }
    location /embed/ { root $work/page; try_files /embed.html =404; }
    location /api/v1/videos/ { root $work/page; default_type application/json; try_files /video.json =404; }
    location /feed/ { root $work/page; try_files /feed.out =404; }
  }
}
CONF
mkdir -p "$work/nginx"

for path in "${paths[@]}"; do
  profile_file=$work/server.$RANDOM.cg
  if [ -n "${LIKE_PID:-}" ]; then
    (cd "$like_folder" && exec env -i "${like_environment[@]}" valgrind --tool=callgrind --instr-atstart=no \
      --callgrind-out-file="$profile_file" "$server" -b 127.0.0.1 -p 0) >"$work/server.out" 2>"$work/server.err" &
  else
    (cd "$work/server" && exec valgrind --tool=callgrind --instr-atstart=no \
      --callgrind-out-file="$profile_file" "$server" -b 127.0.0.1 -p 0) >"$work/server.out" 2>"$work/server.err" &
  fi
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 600); do grep -q 'ready to lead' "$work/server.out" && break; sleep 0.1; done
  server_port=$(sed -n 's/.*ready to lead at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
  [ -n "$server_port" ] || { cat "$work/server.out" "$work/server.err" >&2; exit 1; }
  if [ -n "$video_id" ]; then
    # As fresh as a build.
    psql -q -v ON_ERROR_STOP=1 "$(head -n 1 "$work/pg.state")" <<SQL
\\set id '$video_id'
\\set info \`cat '$VIDEO_ROW/info.json'\`
INSERT INTO videos VALUES (:'id', :'info', now())
  ON CONFLICT (id) DO UPDATE SET info = EXCLUDED.info, updated = now();
SQL
  fi
  case "$path" in
    /) curl -fsS "http://127.0.0.1:$server_port/" -o "$work/page/index.html" ;;
    /watch*) curl -fsS "http://127.0.0.1:$server_port$path" -o "$work/page/watch.html" ;;
    /embed/*) curl -fsS "http://127.0.0.1:$server_port$path" -o "$work/page/embed.html" ;;
    /api/v1/videos/*) curl -fsS "http://127.0.0.1:$server_port$path" -o "$work/page/video.json" ;;
    /feed/*) curl -fsS ${HEADER:+-H "$HEADER"} "http://127.0.0.1:$server_port$path" -o "$work/page/feed.out" ;;
  esac
  profile server "$path" "$server_port" "$server_pid" "$profile_file"

  profile_file=$work/nginx.$RANDOM.cg
  nginx_port=$(free_port)
  sed "s/NGINX_PORT/$nginx_port/" "$work/nginx.conf" >"$work/nginx/nginx.conf"
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$profile_file" \
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx.err" &
  nginx_pid=$!
  pids+=("$nginx_pid")
  wait_for_port "$nginx_port"
  profile nginx "$path" "$nginx_port" "$nginx_pid" "$profile_file"
done
