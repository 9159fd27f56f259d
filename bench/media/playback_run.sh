#!/usr/bin/env bash
# Downloads through the playback proxy against the same downloads straight from the fake media
# host, both over TLS, in alternating rounds so that both meet the same machine state:
#  - one download of SIZE_MIB through /videoplayback (curl -> proxy -> media host) and one
#    with curl from the media host itself; prints each round, the medians and their ratio, and
#    how many upstream connections each proxied download opened;
#  - PARALLEL downloads of PARALLEL_MIB at once through the proxy, sampling the proxy's
#    resident memory every 0.1 s; prints it before, at most and after, and the upstream
#    connections they opened.
# For each proxied download it also prints how busy the proxy's core was (its CPU time over the
# download's) and how often the proxy waited for one of its connections, which tells a proxy
# short of CPU from one that waits on its peers.
# The proxy and the media host run on one core each, curl on others. Builds nothing: pass the
# build folder that holds bench/media/media_bench_host.
#   bench/media/playback_run.sh BUILD_DIR [SIZE_MIB] [ROUNDS] [PARALLEL] [PARALLEL_MIB]
set -euo pipefail
build=$(cd "${1:?usage: bench/media/playback_run.sh BUILD_DIR [SIZE_MIB] [ROUNDS] [PARALLEL] [PARALLEL_MIB]}" && pwd)
size=$((${2:-1024} * 1024 * 1024))
rounds=${3:-5}
parallel=${4:-32}
parallel_size=$((${5:-128} * 1024 * 1024))
program=$build/bench/media/media_bench_host
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }

source "$(dirname "$0")/../http/common.sh"
# common.sh puts the server on core 1 and the load on cores 2 and 3; the media host gets one more.
pin_proxy=("${pin_server[@]}") pin_fake=()
[ ${#pin_server[@]} -gt 0 ] && [ "$(nproc)" -ge 5 ] && pin_fake=(taskset -c 4)

"${pin_fake[@]}" "$program" fake --resource "whole=$size" --resource "part=$parallel_size" >"$work/fake.out" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do grep -q 'fake listening' "$work/fake.out" && break; sleep 0.05; done
line=$(grep 'fake listening' "$work/fake.out") || { cat "$work/fake.out" >&2; exit 1; }
fake_port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\) .*/\1/p' <<<"$line")
host=$(sed -n 's/.* host=\([^ ]*\).*/\1/p' <<<"$line")
ca=$(sed -n 's/.* ca=\([^ ]*\).*/\1/p' <<<"$line")
cert=$(sed -n 's/.* cert=\([^ ]*\).*/\1/p' <<<"$line")
key=$(sed -n 's/.* key=\([^ ]*\).*/\1/p' <<<"$line")

NIMBREL_TEST_RESOLVE="$host:443=127.0.0.1:$fake_port" NIMBREL_TEST_CA_FILE="$ca" \
  "${pin_proxy[@]}" "$program" proxy -s --ssl-key-file "$key" --ssl-cert-file "$cert" -b 127.0.0.1 -p 0 \
  >"$work/proxy.out" 2>&1 &
proxy_pid=$!
pids+=("$proxy_pid")
for _ in $(seq 100); do grep -q 'ready to lead' "$work/proxy.out" && break; sleep 0.05; done
proxy_port=$(sed -n 's/.*ready to lead at https:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/proxy.out")
[ -n "$proxy_port" ] || { cat "$work/proxy.out" >&2; exit 1; }

direct_url() { echo "https://$host:$fake_port/videoplayback?id=$1"; }
proxy_url() { echo "https://127.0.0.1:$proxy_port/videoplayback?id=$1&host=$host"; }
fetch() {
  "${pin_load[@]}" curl -sS --cacert "$ca" --resolve "$host:$fake_port:127.0.0.1" -o /dev/null \
    -w '%{http_code} %{size_download} %{speed_download}\n' "$1"
}
connections() { curl -sS --cacert "$ca" --resolve "$host:$fake_port:127.0.0.1" "https://$host:$fake_port/stats"; }
# The proxy's CPU time in clock ticks, and the times it gave up its core to wait.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
waits() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }
tick=$(getconf CLK_TCK)

ours=() theirs=() opened=()
for round in $(seq "$rounds"); do
  before=$(connections)
  ticks=$(cpu_ticks "$proxy_pid") waited=$(waits "$proxy_pid")
  read -r code got speed < <(fetch "$(proxy_url whole)")
  [ "$code $got" = "200 $size" ] || { echo "proxy answered $code with $got bytes" >&2; exit 1; }
  ticks=$(($(cpu_ticks "$proxy_pid") - ticks)) waited=$(($(waits "$proxy_pid") - waited))
  # The /stats request of each count opens a connection of its own.
  opened+=($(($(connections) - before - 1)))
  ours+=("$speed")
  awk -v t="$ticks" -v hz="$tick" -v s="$speed" -v n="$size" -v w="$waited" \
    'BEGIN { printf "  proxy: %.2f s of CPU, busy %.0f%% of the download, waited %d times\n", t / hz, 100 * (t / hz) / (n / s), w }'
  read -r code got speed < <(fetch "$(direct_url whole)")
  [ "$code $got" = "200 $size" ] || { echo "media host answered $code with $got bytes" >&2; exit 1; }
  theirs+=("$speed")
  awk -v r="$round" -v a="${ours[-1]}" -v b="${theirs[-1]}" -v c="${opened[-1]}" \
    'BEGIN { printf "round %d: proxy %.1f MB/s (%d upstream connection(s))  direct %.1f MB/s\n", r, a / 1e6, c, b / 1e6 }'
done

ours_median=$(median "${ours[@]}")
theirs_median=$(median "${theirs[@]}")
echo "download: $size bytes"
awk -v a="$ours_median" -v b="$theirs_median" 'BEGIN {
  printf "median proxy  %.1f MB/s\nmedian direct %.1f MB/s\nratio proxy/direct: %.2f\n", a / 1e6, b / 1e6, a / b }'

rss_before=$(rss_kb "$proxy_pid")
before=$(connections)
downloads=()
for i in $(seq "$parallel"); do
  fetch "$(proxy_url part)" >"$work/parallel.$i" &
  downloads+=("$!")
done
max=$rss_before
samples=()
while kill -0 "${downloads[@]}" 2>/dev/null; do
  now=$(rss_kb "$proxy_pid")
  samples+=("$now")
  [ "$now" -gt "$max" ] && max=$now
  sleep 0.1
done
wait "${downloads[@]}"
bad=$(cat "$work"/parallel.* | awk -v s="$parallel_size" '$1 != 200 || $2 != s' | wc -l)
[ "$bad" = 0 ] || { echo "$bad parallel downloads failed" >&2; cat "$work"/parallel.* >&2; exit 1; }
echo "parallel: $parallel downloads of $parallel_size bytes, ${#samples[@]} memory samples"
echo "proxy VmRSS: ${rss_before} kB before, ${max} kB at most, $(rss_kb "$proxy_pid") kB after"
echo "upstream connections of the parallel downloads: $(($(connections) - before - 1))"
