#!/usr/bin/env bash
# Saves the answers of the video pages (watch, embed, video JSON, with and without options), a
# channel's page and the trending page under several header sets, so that a change meant to
# make them cheaper can be checked to send the same bytes: run it before and after and compare
# the folders with diff -r.
# bench/pages/hot_load --hold sets the server up (the fake platform, the largest recorded
# video built) and holds it meanwhile. What changes from request to request or with the clock
# (the build's version, check values, form tokens, nonces, times) is masked.
#   bench/pages/page_bytes.sh BUILD_DIR OUT_DIR
#   bench/pages/page_bytes.sh build /tmp/before && ...change, build... &&
#   bench/pages/page_bytes.sh build /tmp/after && diff -r /tmp/before /tmp/after
set -euo pipefail
build=$(cd "${1:?usage: bench/pages/page_bytes.sh BUILD_DIR OUT_DIR}" && pwd)
out=${2:?usage: bench/pages/page_bytes.sh BUILD_DIR OUT_DIR}
source "$(dirname "$0")/hold.sh"
hold_server "$build" --pages watch,embed,json,channel,trending --program "$build/server/nimbrel-server"
watch=$(sed -n 's/.* watch \([^;]*\);.*/\1/p' <<<"$hold_line")
id=${watch#/watch?v=}
channel=$(sed -n 's/.* channel \([^;]*\);.*/\1/p' <<<"$hold_line")
port=$(ss -Hltnp | sed -n "s/.*127\.0\.0\.1:\([0-9]*\) .*pid=$hold_server_pid,.*/\1/p" | head -n 1)
[ -n "$port" ] || { echo "no port of server $hold_server_pid" >&2; exit 1; }
# The build's version, in asset addresses and the footer, differs from build to build.
version=$(curl -sS "http://127.0.0.1:$port/watch?v=$id" | grep -o '\.css?v=[0-9A-Za-z.-]*' | head -n 1)
version=${version#.css?v=}
[ -n "$version" ] || { echo "no asset version found" >&2; exit 1; }

paths=(
  "/watch?v=$id"
  "/watch?v=$id&local=true"
  "/watch?v=$id&listen=1"
  "/watch?v=$id&quality=medium&autoplay=1&t=42"
  "/watch?v=$id&local=true&quality=dash&speed=1.5&volume=30&subtitles=en"
  "/watch?v=$id&hl=fr"
  "/watch?v=$id&raw=1&local=true"
  "/watch?v=$id&raw=1&quality=medium"
  "/embed/$id"
  "/embed/$id?local=true&autoplay=1"
  "/embed/$id?local=true&quality=medium"
  "/embed/$id?listen=1&loop=1&start=10&end=50"
  "/embed/$id?controls=0&player_style=youtube&hl=de"
  "/embed/$id?raw=1&local=true&quality=medium"
  "/api/v1/videos/$id"
  "/api/v1/videos/$id?local=true"
  "/api/v1/videos/$id?hl=ja"
  "/api/v1/videos/$id?fields=title,adaptiveFormats"
  "/api/v1/videos/$id?pretty=1"
  "$channel"
  "$channel/videos"
  "$channel/videos?sort_by=newest"
  "$channel?hl=fr"
  "/feed/trending?region=US"
  "/feed/trending?region=us&type=Livestreams"
  "/feed/trending?region=US&type=Gaming"
  "/feed/trending"
)
# PREFS cookies as the preferences page writes them (form-encoded JSON).
prefs() { python3 -c 'import sys, urllib.parse; print("Cookie: PREFS=" + urllib.parse.quote_plus(sys.argv[1]))' "$1"; }
headers=(
  ""
  "Accept-Language: fr-FR,fr;q=0.9,en;q=0.5"
  "Accept-Language: ja,en-US;q=0.7"
  "$(prefs '{"locale":"de","dark_mode":"dark","local":true,"quality":"medium","autoplay":true,"volume":40,"comments":["reddit",""]}')"
  "$(prefs '{"locale":"es","listen":true,"video_loop":true,"speed":1.25,"related_videos":false,"thin_mode":true,"player_style":"youtube","captions":["fr","",""],"annotations":true,"extend_desc":true}')"
)

mkdir -p "$out"
for h in "${!headers[@]}"; do
  for p in "${!paths[@]}"; do
    file=$out/h$h.p$p
    header=()
    [ -n "${headers[$h]}" ] && header=(-H "${headers[$h]}")
    # Twice: a first writing and, when the server keeps the answer, its repeat.
    for take in a b; do
      curl -sS -D "$work/head" "${header[@]}" "http://127.0.0.1:$port${paths[$p]}" -o "$work/body"
      {
        printf '%s\n%s\n' "${headers[$h]}" "${paths[$p]}"
        grep -iv '^\(date\|set-cookie\|x-request\)' "$work/head" | tr -d '\r'
        cat "$work/body"
      } | sed -E -e "s/$version/VERSION/g" -e "s/check=[A-Za-z0-9_=-]+/check=MASKED/g" -e "s/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/TIME/g" -e 's/(csrf_token|nonce|token)([^A-Za-z0-9]{1,6})[A-Za-z0-9_%=+\/-]{8,}/\1\2MASKED/g' >"$file.$take"
    done
  done
done
echo "$(ls "$out" | wc -l) answers in $out"
