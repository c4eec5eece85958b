#!/bin/bash
# Side by side in the real window: Korvane, and evince and qpdfview when
# they are installed, open the same documents under Xvfb (display :5 with
# openbox, started here when no display answers) and get the same scroll:
# Page Down every 50 ms from the first page to the last.
#
#   bench/side_by_side.sh [BUILD_DIR] [RUNS] [ZOOMS] [DOCS]
#     BUILD_DIR  the build folder (default: build), configured with
#                -DKORVANE_BUILD_BENCH=ON
#     RUNS       runs of each case (default 3); the figures are their medians
#     ZOOMS      the zoom levels, e.g. "1 2 4" (the default)
#     DOCS       "text scan" (the default), or one of them
#   SIDE_BY_SIDE_PEERS="" leaves the peers out (Korvane alone).
#
# Documents: 1,000 text pages and a 100-page 300-dpi scan, written by
# bench_side_by_side_docs. Each run starts the program afresh, with a fresh
# settings folder holding the zoom.
#
# What is measured, and how:
# - peak memory: VmHWM of the program's process, read from /proc just
#   before it is stopped (the whole process: toolkit, documents, images);
# - start -> first page: from the moment the script starts the program to
#   the first moment the pages in view are all shown sharp (Korvane: its
#   probe, KORVANE_PROBE, notes the wall-clock time at the first 10 ms tick
#   that sees them; peers: the first moment their window is mapped, which
#   flatters them: their first page comes later);
# - gaps: each gap over 30 ms, as ms-since-start@length (-1: the first
#   tick, the window's start-up), in the runs column;
# - longest stall: the longest gap between two ticks of a 10 ms timer on
#   Korvane's GUI thread, less the period: over the whole run (the window's
#   own start-up included), while the file opens (from the first tick that
#   sees it being read to the first pages sharp), and while scrolling;
# - blank frames: each tick from the first scroll to one second after the
#   last is a frame; the share of frames in which a page in view shows
#   neither its sharp image nor a stand-in; stand-in frames: the share in
#   which one shows a stand-in (its small image, stretched) and none is
#   blank; and the longest time one page stayed blank, or not sharp, in view.
#   Peers are not probed: for them the script gives memory and the time to
#   their window only.
#
# The keys are sent with xdotool to the active window, 20 at a time with
# 50 ms between keys, until the probe says the view is at the end (Korvane)
# or the key count that reaches the end at that zoom has been sent (peers).
set -u
BUILD=${1:-build}
RUNS=${2:-3}
ZOOMS=${3:-"1 2 4"}
DOCS=${4:-"text scan"}
KORVANE="$BUILD/src/korvane"
[ -x "$KORVANE" ] || KORVANE="$BUILD/korvane"
DOCS_TOOL="$BUILD/bench/bench_side_by_side_docs"
for f in "$KORVANE" "$DOCS_TOOL"; do
  [ -x "$f" ] || { echo "missing $f (build with -DKORVANE_BUILD_BENCH=ON)" >&2; exit 2; }
done
for t in xdotool Xvfb openbox xdpyinfo; do
  command -v "$t" >/dev/null || { echo "missing $t" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/korvane-side-by-side.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$DOCS_TOOL" "$WORK" || exit 1

export DISPLAY=${DISPLAY:-:5}
if ! xdpyinfo >/dev/null 2>&1; then
  export DISPLAY=:5
  Xvfb :5 -screen 0 1600x1000x24 >"$WORK/xvfb.log" 2>&1 &
  sleep 1
  openbox >"$WORK/openbox.log" 2>&1 &
  sleep 1
fi

PEERS=()
for p in ${SIDE_BY_SIDE_PEERS-evince qpdfview}; do
  if command -v "$p" >/dev/null; then PEERS+=("$p"); else echo "# $p: not installed, left out"; fi
done

now_ms() { date +%s%3N; }
probe_value() { sed -n "s/^$2: //p" "$1" 2>/dev/null | head -1; }
rss_kb() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null; }
median() { sort -g | awk '{a[NR]=$1} END {if (NR==0) {print "-"; exit} if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# Stops a program started here, by its process id.
stop() {
  kill "$1" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return; sleep 0.1; done
  kill -9 "$1" 2>/dev/null
}

# Page Downs until the end: Korvane's probe says so, or `count` keys are sent.
scroll_to_end() {  # probe-file-or-empty count
  local sent=0 keys
  keys=$(printf 'Next %.0s' $(seq 20))
  while [ "$sent" -lt "$2" ]; do
    # shellcheck disable=SC2086
    xdotool key --delay 50 $keys
    sent=$((sent + 20))
    if [ -n "$1" ] && [ "$(probe_value "$1" at_end)" = "1.0" ]; then break; fi
  done
}

run_korvane() {  # doc zoom -> prints "rss_mib first_ms stall stall_open stall_scroll blank% stand_in% longest_blank longest_unsharp"
  local doc=$1 zoom=$2 home="$WORK/home-korvane"
  rm -rf "$home"; mkdir -p "$home/.config/tessary"
  printf '{"zoom_level": %s, "window_width": 1300, "window_height": 850}\n' "$zoom" \
    >"$home/.config/tessary/preferences.json"
  local probe="$WORK/probe" t0 pid first
  rm -f "$probe"
  t0=$(now_ms)
  HOME="$home" KORVANE_PROBE="$probe" QT_QPA_PLATFORM=xcb "$KORVANE" "$doc" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    first=$(probe_value "$probe" first_sharp_epoch_ms)
    [ -n "$first" ] && [ "$first" != "-1.0" ] && break
    sleep 0.1
  done
  local wid
  wid=$(xdotool search --pid "$pid" --onlyvisible --name Korvane 2>/dev/null | head -1)
  [ -n "$wid" ] && xdotool windowactivate --sync "$wid" 2>/dev/null
  sleep 0.3
  scroll_to_end "$probe" 100000
  sleep 1.2  # the frames end one second after the last scroll
  local rss
  rss=$(rss_kb "$pid")
  stop "$pid"
  wait "$pid" 2>/dev/null
  awk -v rss="$rss" -v t0="$t0" '
    /^first_sharp_epoch_ms:/ {first=$2} /^longest_stall_ms:/ {stall=$2}
    /^longest_stall_opening_ms:/ {stallo=$2}
    /^longest_stall_scrolling_ms:/ {stalls=$2} /^frames:/ {frames=$2}
    /^blank_frames:/ {blank=$2} /^stand_in_frames:/ {standin=$2}
    /^longest_blank_ms:/ {lb=$2} /^longest_unsharp_ms:/ {lu=$2}
    /^stalls_over_30_ms:/ {sub(/^stalls_over_30_ms: */, ""); gsub(/ /, ","); gaps=$0}
    END {
      f = frames > 0 ? frames : 1
      printf "%.0f %.0f %.0f %.0f %.0f %.1f %.1f %.0f %.0f gaps[%s]\n", rss/1024, (first > 0 ? first - t0 : -1),
             stall, stallo, stalls, 100*blank/f, 100*standin/f, lb, lu, gaps
    }' "$probe"
}

run_peer() {  # program doc zoom -> prints "rss_mib window_ms"
  local prog=$1 doc=$2 zoom=$3 home="$WORK/home-$1" t0 pid wid shown=-1 keys
  rm -rf "$home"; mkdir -p "$home/.config/qpdfview" "$home/.config/glib-2.0/settings"
  # The same pixels per point as Korvane's zoom (one pixel per point at 1):
  # evince's stored zoom counts that way already (it shows 1.0 as 75 % on a
  # 96-dpi screen); qpdfview's 100 % is the screen's 96 dpi, so it gets three
  # quarters.
  local factor
  factor=$(awk -v z="$zoom" 'BEGIN { printf "%.4f", z * 72 / 96 }')
  printf '[documentView]\nscaleMode=0\nscaleFactor=%s\n' "$factor" >"$home/.config/qpdfview/qpdfview.conf"
  printf "[org/gnome/evince/default]\nsizing-mode='free'\nzoom=%s\ncontinuous=true\n" "$zoom" \
    >"$home/.config/glib-2.0/settings/keyfile"
  t0=$(now_ms)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" GSETTINGS_BACKEND=keyfile "$prog" "$doc" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    wid=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -1)
    if [ -n "$wid" ]; then shown=$(( $(now_ms) - t0 )); break; fi
    sleep 0.05
  done
  # Korvane's window size, so that as many pixels of pages are in view.
  [ -n "$wid" ] && xdotool windowsize --sync "$wid" 1300 850 2>/dev/null
  [ -n "$wid" ] && xdotool windowactivate --sync "$wid" 2>/dev/null
  sleep 1
  # As many keys as Korvane needed at this zoom (its rows are the same size
  # to within a few pixels): rows x row height / a screen of ~700 px.
  keys=$(awk -v doc="$doc" -v z="$zoom" 'BEGIN { pages = doc ~ /text/ ? 1000 : 100;
    printf "%d", (pages / 2) * (792 * z + 50) / 700 + 20 }')
  scroll_to_end "" "$keys"
  sleep 1
  local rss
  rss=$(rss_kb "$pid")
  stop "$pid"
  wait "$pid" 2>/dev/null
  printf '%.0f %s\n' "$((rss / 1024))" "$shown"
}

echo "# side by side: Page Down every 50 ms to the end; medians of $RUNS runs"
echo "# korvane columns: peak RSS MiB | start->first page sharp ms | longest stall ms (whole run incl. window start-up / while opening / while scrolling) | blank frames % | stand-in frames % | longest blank ms | longest not sharp ms"
for doc in $DOCS; do
  for zoom in $ZOOMS; do
    : >"$WORK/k"
    for _ in $(seq "$RUNS"); do run_korvane "$WORK/$doc.pdf" "$zoom" >>"$WORK/k"; done
    line="$doc zoom $zoom | korvane:"
    for col in 1 2 3 4 5 6 7 8 9; do
      line="$line $(awk -v c=$col '{print $c}' "$WORK/k" | median)"
    done
    line="$line | runs: $(tr '\n' ';' <"$WORK/k")"
    for p in "${PEERS[@]}"; do
      : >"$WORK/p"
      for _ in $(seq "$RUNS"); do run_peer "$p" "$WORK/$doc.pdf" "$zoom" >>"$WORK/p"; done
      line="$line | $p: rss $(awk '{print $1}' "$WORK/p" | median) MiB, window $(awk '{print $2}' "$WORK/p" | median) ms"
    done
    echo "$line"
  done
done
