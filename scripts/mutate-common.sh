# The start that the scripts/mutate-*.sh scripts share: their options, the scratch folder and
# the scratch copy of the tree. Sourced by them, with `name` (the script's name, for messages)
# and `help_end` (the last line of its usage comment) set; it sets top, scratch, keep, only,
# jobs and src.
top=$(cd "$(dirname "$0")/.." && pwd)
scratch="" keep="" only="" jobs=6
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -h|--help) sed -n "2,${help_end}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "$name: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

if [ -n "$keep" ]; then
  scratch=$keep
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d /tmp/qp-$name.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
fi

# The tree as it is now, committed or not, without builds or caches. Only the files that differ
# from the scratch copy are written, so that a kept build rebuilds what changed (and what an
# interrupted run left changed).
src="$scratch/src"
mkdir -p "$src"
(cd "$top" && git ls-files -z --cached --others --exclude-standard) | python3 -c '
import os, sys
top, src = sys.argv[1:]
for f in sys.stdin.buffer.read().decode().split("\0"):
    a = os.path.join(top, f)
    if not f or os.path.islink(a) or not os.path.isfile(a):
        continue
    data, b = open(a, "rb").read(), os.path.join(src, f)
    if not os.path.isfile(b) or open(b, "rb").read() != data:
        os.makedirs(os.path.dirname(b), exist_ok=True)
        open(b, "wb").write(data)
        os.chmod(b, os.stat(a).st_mode)
' "$top" "$src"

# A run killed while a change was in place leaves its file's name here: touch it, so that the
# build does not keep the changed object.
if [ -f "$scratch/changing" ]; then touch "$src/$(cat "$scratch/changing")"; rm -f "$scratch/changing"; fi
