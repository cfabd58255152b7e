#!/usr/bin/env bash
# Fetches real S3M modules and PCX pictures that ship in Debian game data packages into
# .cache/corpus/{s3m,pcx}, as test and benchmark inputs. Nothing fetched is committed. Without
# network access the tests that need these files report themselves skipped.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cache="$top/.cache"
corpus="$cache/corpus"
debs="$cache/debs"

# package: file pattern
sources=(
  "gl-117-data:*.s3m"
  "pachi-data:*.s3m"
  "penguin-command:*.s3m"
  "heroes-data:*.pcx"
  "open-invaders-data:*.pcx"
)

if [ -f "$corpus/.complete" ]; then exit 0; fi
mkdir -p "$corpus/s3m" "$corpus/pcx" "$debs"
ok=1
for entry in "${sources[@]}"; do
  pkg=${entry%%:*}
  pattern=${entry#*:}
  kind=${pattern##*.}
  if ! ls "$debs/${pkg}"_*.deb >/dev/null 2>&1; then
    (cd "$debs" && apt-get download -qq "$pkg" >/dev/null 2>&1) || { echo "fetch-corpus: cannot download $pkg" >&2; ok=0; continue; }
  fi
  tmp=$(mktemp -d)
  dpkg-deb -x "$debs/${pkg}"_*.deb "$tmp"
  find "$tmp" -type f -iname "$pattern" -print0 | while IFS= read -r -d '' f; do
    cp "$f" "$corpus/$kind/${pkg}-$(basename "$f")"
  done
  rm -rf "$tmp"
done
# What Pillow reads from each 8-bit single-plane picture: its pixels, row by row, and its
# palette, as the reference the PCX decoder is checked against.
mkdir -p "$corpus/pcx-pillow"
/usr/bin/python3 - "$corpus/pcx" "$corpus/pcx-pillow" <<'PY' || ok=0
import os, sys
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    path = os.path.join(src, name)
    with open(path, 'rb') as f:
        head = f.read(128)
    if len(head) < 128 or head[3] != 8 or head[65] != 1:
        continue
    with Image.open(path) as im:
        if im.mode != 'P':
            continue
        palette = (im.getpalette() or [])[:768]
        palette += [0] * (768 - len(palette))
        with open(os.path.join(dst, name + '.pixels'), 'wb') as out:
            out.write(im.tobytes())
        with open(os.path.join(dst, name + '.palette'), 'wb') as out:
            out.write(bytes(palette))
PY
if [ "$ok" = 1 ]; then touch "$corpus/.complete"; fi
echo "fetch-corpus: $(ls "$corpus/s3m" | wc -l) modules, $(ls "$corpus/pcx" | wc -l) pictures in $corpus"
