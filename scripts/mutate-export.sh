#!/usr/bin/env bash
# Proof that the tests of qpmake export bite: makes one small change at a time to the export's
# pages, its WAV files, its option and the player's render they share with qpplay, builds, runs
# the export's tests and says whether they caught it. Works on a scratch copy of the tree, never on
# the tree itself.
#
#   scripts/mutate-export.sh [--keep DIR] [--only TEXT] [-j N]
#
#   --keep DIR   build in DIR and leave it there (a second run reuses its build: much faster)
#   --only TEXT  only the changes whose description contains TEXT
#   -j N         build jobs (default 6)
#
# Each change is an exact text replacement that must match once. It prints one line a change,
# "caught" or "MISSED", and a summary; the exit status is 0 only when every change was caught
# and every change still applies to the code.
set -euo pipefail

name=mutate-export help_end=15
. "$(dirname "$0")/mutate-common.sh"

build="$scratch/build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQP_BENCH=OFF >"$scratch/configure.log" 2>&1 ||
    { echo "mutate-export: configure failed, see $scratch/configure.log" >&2; exit 2; }
fi
echo "mutate-export: building the unchanged tree in $scratch" >&2
targets="qp_tests qpmake qpplay"
cmake --build "$build" --target $targets -j "$jobs" >"$scratch/build.log" 2>&1 ||
  { echo "mutate-export: the unchanged tree does not build, see $scratch/build.log" >&2; exit 2; }
tests='Export.*'
"$build/tests/qp_tests" --gtest_filter="$tests" >"$scratch/test.log" 2>&1 ||
  { echo "mutate-export: the unchanged tree fails its tests, see $scratch/test.log" >&2; exit 2; }

exec python3 - "$src" "$build" "$jobs" "$tests" "$only" "$targets" <<'PY'
import os, signal, subprocess, sys, time

signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
src, build, jobs, tests, only, targets = sys.argv[1:]

X, H, Q, R, A = "tools/qpmake/export.cpp", "tools/qpmake/export.h", "tools/qpmake/qpmake.cpp", "play/render.cpp", "play/audio.cpp"
C = "text/words.cpp"
# (file, what the change does, text, replacement)
changes = [
    (Q, "the option is ignored", 'else if (a == "--wav") options.wav = true;', 'else if (a == "--wav") options.wav = false;'),
    (H, "on by default", "bool wav = false;", "bool wav = true;"),
    (X, "the links are always written", "(issue.wavs.count(m) ?", "(true ?"),
    (X, "no cap of its own (the player's twenty minutes)", "run.longest = kLongestRecording;", ""),
    (X, "another card", 'run.card = "sb16";', 'run.card = "sb1";'),
    (X, "a module the player does not take is rendered", "if (options.wav && playable_module(bytes))", "if (options.wav)"),
    (X, "its stale files are kept", "if (done && S_ISREG(f.st_mode) && export_name(name) && unlink(path.c_str()) == 0) continue;", ""),
    (X, "any name on the list is removed", "if (done && S_ISREG(f.st_mode) && export_name(name) &&", "if (done && S_ISREG(f.st_mode) &&"),
    (X, "a WAV is not counted as its own",
     "if (!render_wav(f.bytes, run, path, site.error)) return false;",
     "if (!render_wav(f.bytes, run, path, site.error)) return false;\n        return true;"),
    (X, "with --force a user's file is written over",
     "if (std::find(foreign.begin(), foreign.end(), f.name) == foreign.end()) continue;", "continue;"),
    (X, "with --force a user's index is written over", "f.name) == foreign.end()) continue;",
     'f.name) == foreign.end() || f.name == "index.html") continue;'),
    (X, "with --force a user's WAV is written over", "f.name) == foreign.end()) continue;", "f.name) == foreign.end() || f.wav) continue;"),
    (X, "a listed link or folder is removed", "if (done && S_ISREG(f.st_mode) && export_name(name) &&", "if (done && export_name(name) &&"),
    (X, "a name with nothing between its head and tail is an export's", "if (name.size() <= h + t ||", "if (name.size() < h + t ||"),
    (X, "a name with letters past f is an export's", "(c >= 'a' && c <= 'f')", "(c >= 'a' && c <= 'z')"),
    (X, "a failed export lists nothing", "    const bool done = site.error.empty();\n",
     "    const bool done = site.error.empty();\n    if (!done) return error = site.error, false;\n"),
    (X, "every article is English", "const char* lang = text_language(article_words(text.data(), article));", "const char* lang = \"en\";"),
    (X, "an article's lines are not joined", "page_blocks(text.data(), article[page], width)", "page_blocks(text.data(), article[page], 1000)"),
    (X, "a picture's link goes to its PNG", "if (issue.pictures.count(line)) target = picture_page(line);", "if (issue.pictures.count(line)) target = picture_file(line);"),
    (X, "no link on to the next item", "    if (at != all.end() && std::next(at) != all.end()) link(\"Next\", *std::next(at));\n", ""),
    (X, "every cel is written", "for (const std::string& name : issue.shown) put(", "for (const auto& [name, unused] : issue.cels) put("),
    (X, "the masthead is headings", "if (contents_heading(d.menu, d.menu_size, d.kinds, line))", "if (heading_line(p, layout::kMenuGlyphs))"),
    (C, "a cel is told by its name", "            if (!lettering.empty()) return lettering;\n", ""),
    (X, "no cover page", "    if (d.cover) put(site, kCoverPage, cover_html(issue));\n", ""),
    (X, "the music page has no message", "    if (d.music_message) {\n        std::string message;", "    if (false) {\n        std::string message;"),
    (R, "the cap is a frame long", "std::llround(cut * kAudioRate)", "std::llround(cut * kAudioRate) + 1"),
    (R, "the cap on the machine's clock, not a cut's",
     "return watch.start_us + audio_time_for(static_cast<uint64_t>(std::llround(cut * kAudioRate)));",
     "return watch.start_us + static_cast<uint64_t>(std::llround(cut * 1e6));"),
    (R, "no tail after the song's end", "constexpr double kTail = 0.1;", "constexpr double kTail = 0;"),
    (R, "the song's end is not heeded", "watch.ended_at >= 0 && watch.ended_at + kTail < cut", "watch.ended_at >= 1e9 && watch.ended_at + kTail < cut"),
    (A, "the header's data length is off", "put32(h + 40, frames * 4);", "put32(h + 40, frames * 4 + 4);"),
]


def rebuild():
    return subprocess.run(["cmake", "--build", build, "--target", *targets.split(), "-j", jobs],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


picked = [c for c in changes if not only or only in c[1]]
caught = missed = broken = 0
start = time.time()
for path, what, text, replacement in picked:
    full = f"{src}/{path}"
    original = open(full).read()
    if original.count(text) != 1:
        broken += 1
        print(f"NOT FOUND  {what}  ({path}: the text is there {original.count(text)} times)", flush=True)
        continue
    try:
        open(f"{src}/../changing", "w").write(path)
        open(full, "w").write(original.replace(text, replacement))
        if not rebuild():
            verdict = "NO BUILD"
            broken += 1
        else:
            try:
                ran = subprocess.run([f"{build}/tests/qp_tests", f"--gtest_filter={tests}"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, timeout=300)
                failed = ran.returncode != 0
            except subprocess.TimeoutExpired:
                failed = True
            verdict = "caught" if failed else "MISSED"
            caught += failed
            missed += not failed
    finally:
        open(full, "w").write(original)
        os.remove(f"{src}/../changing")
    print(f"{verdict:10} {what}  ({path})", flush=True)

rebuild()
print(f"\n{caught} of {len(picked)} changes caught, {missed} missed, {broken} not applied; {time.time() - start:.0f} s")
sys.exit(0 if missed == 0 and broken == 0 else 1)
PY
