#!/bin/bash
# Takes the screenshots of docs/screenshots from the sample issue the default build made:
# the first start (its backdrop and the video card list), then, with a configuration file,
# the titles, the contents, an article with a cel, a picture, the music menu and the cover;
# then every other picture of the issue, the one on the hidden page with the page unlocked.
# Usage: bash scripts/screenshots.sh [OUT]   (default docs/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/screenshots}
build=$root/build/default
[ -f "$build/issue/QP#67.EXE" ] || { echo "screenshots.sh: build the default preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/first" "$work/reader" "$out"

cp "$build/issue/QP#67.EXE" "$work/first/"
printf 'wait 2\nshot intro.png\nkey i\nwait 2\nshot chipset.png\nkey Esc\n' > "$work/first.txt"
(cd "$work/first" && "$build/qp67" --headless --card gus --dir . --script "$work/first.txt" >/dev/null)

cp "$build/issue/QP#67.EXE" "$work/reader/"
printf '\x01\x01\x02\x4f\x00' > "$work/reader/QP#67.CFG"  # music on, the VESA mode
cat > "$work/reader.txt" <<'SCRIPT'
wait 10
shot title1.png
key Enter
wait 40
shot title2.png
key Enter
wait 60
shot menu.png
click left 150 445
wait 3
move 200 200
wait 3
shot menu-inner.png
click left 100 204
wait 10
shot article-cel.png
key Esc
wait 10
key Home
wait 3
click left 400 188
wait 90
shot picture.png
key Space
wait 90
click left 288 445
wait 20
shot music.png
key Esc
wait 20
key F10
wait 10
shot cover.png
key Space
wait 20
key Home
wait 3
click left 400 300
wait 90
shot plasma.png
key Space
wait 90
SCRIPT
# The pictures on pages 6 and 11: the next button five times, then the title.
for p in 1 2 3 4 5; do printf 'click left 150 445\nwait 3\n'; done >> "$work/reader.txt"
printf 'click left 100 300\nwait 90\nshot rings.png\nkey Space\nwait 90\n' >> "$work/reader.txt"
for p in 1 2 3 4 5; do printf 'click left 150 445\nwait 3\n'; done >> "$work/reader.txt"
printf 'click left 100 172\nwait 90\nshot julia.png\nkey Space\nwait 90\n' >> "$work/reader.txt"
printf 'click left 400 220\nwait 90\nshot stripes.png\nkey Space\nwait 90\nkey Esc\n' >> "$work/reader.txt"
(cd "$work/reader" && "$build/qp67" --headless --card sb16 --dir . --script "$work/reader.txt" >/dev/null)

mkdir -p "$work/hidden"
cp "$build/issue/QP#67.EXE" "$work/reader/QP#67.CFG" "$work/hidden/"
"$build/qpmake" unlock "$work/hidden" >/dev/null
printf 'wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nkey End\nwait 3\nclick left 100 204\nwait 90\nshot terrain.png\nkey Space\nwait 90\nkey Esc\n' > "$work/hidden.txt"
(cd "$work/hidden" && "$build/qp67" --headless --card sb16 --dir . --script "$work/hidden.txt" >/dev/null)

for f in intro chipset; do cp "$work/first/$f.png" "$out/"; done
for f in title1 title2 menu menu-inner article-cel picture music cover plasma rings julia stripes; do cp "$work/reader/$f.png" "$out/"; done
cp "$work/hidden/terrain.png" "$out/"
echo "screenshots.sh: wrote $out"
