#!/usr/bin/env bash
# Saves the answers of the video pages (watch, embed, video JSON, with and without options)
# and of the list pages (searches, a channel's page and tabs, trending, a mix, playlists; the
# signed-in feed, history and playlists under two accounts' sessions) under several header
# sets, so that a change meant to make them cheaper can be checked to send the same bytes: run
# it before and after and compare the folders with diff -r.
# bench/pages/hot_load --hold sets the server up (the fake platform, the largest recorded
# video built) and holds it meanwhile. What changes from request to request or with the clock
# (the build's version, check values, form tokens, nonces, times) is masked.
#   bench/pages/page_bytes.sh BUILD_DIR OUT_DIR
#   bench/pages/page_bytes.sh build /tmp/before && ...change, build... &&
#   bench/pages/page_bytes.sh build /tmp/after && diff -r /tmp/before /tmp/after
# PROGRAM=PATH saves the answers of that server program instead of the build's (another
# build's, kept before a change).
set -euo pipefail
build=$(cd "${1:?usage: bench/pages/page_bytes.sh BUILD_DIR OUT_DIR}" && pwd)
out=${2:?usage: bench/pages/page_bytes.sh BUILD_DIR OUT_DIR}
source "$(dirname "$0")/hold.sh"
hold_server "$build" --program "${PROGRAM:-$build/server/nimbrel-server}" --pages watch,embed,json,feed,history,playlists,playlist,channel,trending --subscriptions 200
watch=$(sed -n 's/.* watch \([^;]*\);.*/\1/p' <<<"$hold_line")
reader=$(sed -n 's/.* session \([^;]*\);.*/\1/p' <<<"$hold_line")
historian=$(sed -n 's/.* historian \([^;]*\);.*/\1/p' <<<"$hold_line")
playlist=$(sed -n 's/.* playlist \([^;]*\);.*/\1/p' <<<"$hold_line")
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
  # The list pages, whose entries are cards: searches of every kind, a channel, trending and
  # popular, a mix and a platform playlist.
  "/search?q=test"
  "/search?q=test&type=channel"
  "/search?q=test&type=playlist"
  "/search?q=cirque+du+soleil&type=video&hl=ja"
  "$channel"
  "$channel/videos"
  "$channel/videos?sort_by=newest"
  "$channel?hl=fr"
  "/feed/trending"
  "/feed/trending?region=US"
  "/feed/trending?region=us&type=Livestreams"
  "/feed/trending?region=US&type=Gaming"
  "/feed/popular"
  "/mix?list=RDFAqYW76GLPA"
  "/playlist?list=PLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh"
)
# The signed-in pages, each under the session of either account (the feed's reader, with 200
# subscriptions, and another with a watch history and playlists) and with a language asked.
signed_paths=(
  "/feed/subscriptions"
  "/feed/subscriptions?max_results=7&page=3"
  "/feed/subscriptions?hl=fr"
  "/feed/history"
  "/feed/history?max_results=10&page=2&hl=de"
  "/feed/playlists"
  "$playlist"
  "$playlist&hl=ar"
  "/search?q=test"
  "$channel"
)
# PREFS cookies as the preferences page writes them (form-encoded JSON).
prefs() { python3 -c 'import sys, urllib.parse; print("Cookie: PREFS=" + urllib.parse.quote_plus(sys.argv[1]))' "$1"; }
headers=(
  ""
  "Accept-Language: fr-FR,fr;q=0.9,en;q=0.5"
  "Accept-Language: ja,en-US;q=0.7"
  "$(prefs '{"locale":"de","dark_mode":"dark","local":true,"quality":"medium","autoplay":true,"volume":40,"comments":["reddit",""]}')"
  "$(prefs '{"locale":"es","listen":true,"video_loop":true,"speed":1.25,"related_videos":false,"thin_mode":true,"player_style":"youtube","captions":["fr","",""],"annotations":true,"extend_desc":true}')"
  "$(prefs '{"locale":"ja","automatic_instance_redirect":true}')"
)

signed_headers=("Cookie: SID=$reader" "Cookie: SID=$historian")

# save FILE HEADER PATH: the answer, twice (a first writing and, when the server keeps the
# answer, its repeat), with what changes per request masked.
save() {
  local file=$1 header=() take
  [ -n "$2" ] && header=(-H "$2")
  for take in a b; do
    curl -sS -D "$work/head" "${header[@]}" "http://127.0.0.1:$port$3" -o "$work/body"
    {
      printf '%s\n%s\n' "$2" "$3"
      grep -iv '^\(date\|set-cookie\|x-request\)' "$work/head" | tr -d '\r'
      cat "$work/body"
    } | sed -E -e "s/$version/VERSION/g" -e "s/check=[A-Za-z0-9_=-]+/check=MASKED/g" -e "s/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/TIME/g" -e 's/(csrf_token|nonce|token)([^A-Za-z0-9]{1,6})[A-Za-z0-9_%=+\/-]{8,}/\1\2MASKED/g' \
      -e 's/(&quot;|%22)(expire|signature)(&quot;|%22)(:|%3A)(&quot;|%22)?[A-Za-z0-9_%=+\/-]+/\2:MASKED/g' >"$file.$take"
  done
}

mkdir -p "$out"
for h in "${!headers[@]}"; do
  for p in "${!paths[@]}"; do save "$out/h$h.p$p" "${headers[$h]}" "${paths[$p]}"; done
done
for h in "${!signed_headers[@]}"; do
  for p in "${!signed_paths[@]}"; do save "$out/s$h.p$p" "${signed_headers[$h]}" "${signed_paths[$p]}"; done
done
echo "$(ls "$out" | wc -l) answers in $out"
