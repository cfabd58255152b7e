#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with the address and undefined-behaviour sanitizers) and
# runs each for SECONDS (default 60), all at once. Seeds come from the sample issue and from the
# real files fetched by scripts/fetch-corpus.sh; nothing fetched is committed. An input that
# makes a target fail is written to tests/fuzz/regressions/<target>/, which the normal test run
# replays; the summary counts only the inputs this run wrote there.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(explode pictures text program_file s3m script sources config environment reader); fi

bash scripts/setup.sh tests
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok'; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)  # through sudo's reset environment too
  [ "$(id -u)" -ne 0 ] && as_root=(sudo "${as_root[@]}")
  "${as_root[@]}" apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
bash scripts/fetch-corpus.sh || true
cmake --preset default >/dev/null && cmake --build --preset default -j "$(nproc)" >/dev/null
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$(nproc)" >/dev/null

seeds=.cache/fuzz/seeds
mkdir -p "$seeds"
issue=build/default/issue/QP#67.EXE
make_seeds() {
  local t=$1 d=$seeds/$1
  [ -d "$d" ] && return
  mkdir -p "$d"
  case $t in
    explode) for f in .cache/corpus/pcx/* .cache/corpus/s3m/* issue/articles/*.txt; do
               [ -f "$f" ] && build/default/qpmake implode "$f" "$d/$(basename "$f").imp"; done ;;
    pictures) cp .cache/corpus/pcx/* "$d/" 2>/dev/null; build/default/qpmake extract "$issue" --stream background -o "$d/background.pcx" ;;
    text) for i in 24 26 27 33 105; do build/default/qpmake extract "$issue" --item $i -o "$d/item$i.txt"; done ;;
    program_file) cp "$issue" "$d/" ;;
    reader) # both layouts, of the sample issue and of the smallest issue qpmake makes
            cp "$issue" "$d/ours.exe"
            build/default/qpmake build issue -o "$d/stored.exe" --layout stored >/dev/null
            small=$(mktemp -d)
            build/default/qpmake new "$small/src" >/dev/null &&
              build/default/qpmake build "$small/src" -o "$d/small-ours.exe" >/dev/null &&
              build/default/qpmake build "$small/src" -o "$d/small-stored.exe" --layout stored >/dev/null
            rm -rf "$small" ;;
    s3m) cp .cache/corpus/s3m/* "$d/" 2>/dev/null ;;
    script) printf 'wait 10\nkey Enter\nclick left 100 200\nshot a.png\nstate\n' > "$d/a.txt" ;;
    config) printf '\001\001\002\117\000' > "$d/vesa.cfg"; printf '\000\000\137\000\147' > "$d/paradise.cfg" ;;
    environment) printf 'PATH=C:\\\000BLASTER=A220 I5 D1 T6\000ULTRASND=240,1,1,11,7\000' > "$d/both.env" ;;
    sources) for f in issue/articles/*.txt; do cp "$f" "$d/article-$(basename "$f")"; done
             cp issue/menu.txt "$d/menu.txt"; cp issue/cover.txt "$d/cover-screen.txt" ;;
  esac
}

mkdir -p .cache/fuzz/logs
stamp=.cache/fuzz/run-started
touch "$stamp"
for t in "${targets[@]}"; do
  make_seeds "$t"
  mkdir -p "tests/fuzz/regressions/$t" ".cache/fuzz/corpus/$t"
  # The reader's seeds are whole program files, up to 1.2 MB in the stored layout: none is cut.
  limit=(); [ "$t" = reader ] && limit=(-max_len=1300000)
  build/fuzz/tests/fuzz_$t -max_total_time="$seconds" "${limit[@]}" -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="tests/fuzz/regressions/$t/" ".cache/fuzz/corpus/$t" "$seeds/$t" \
    > ".cache/fuzz/logs/$t.log" 2>&1 &
done
wait
bash scripts/fuzz-report.sh "$stamp" "$seconds" tests/fuzz/regressions .cache/fuzz/logs "${targets[@]}"
