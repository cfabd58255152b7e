#!/usr/bin/env bash
# Proof that the browser tests of the page bite: the first run's help, the saves' lines, the
# title, the key strip, the sound card, the loading bar, the offline hand-off, the end, the
# screen's copy, the phone's controls and the loading of both files at once. Makes one small
# change at a time to the page (or to the reader's hand-off to it), builds the page, runs the
# browser tests that cover it and says whether they caught it.
# Works on a scratch copy of the tree, never on the tree itself.
#
#   scripts/mutate-page.sh [--keep DIR] [--only TEXT] [-j N]
#
#   --keep DIR   build in DIR and leave it there (a second run reuses its builds: much faster)
#   --only TEXT  only the changes whose description contains TEXT
#   -j N         build jobs (default 6)
#
# Each change is an exact text replacement that must match once. It prints one line a change,
# "caught" or "MISSED", and a summary; the exit status is 0 only when every change was caught
# and every change still applies to the code. Needs what scripts/web.sh and tests/web/ need
# (Emscripten, Chromium, node).
set -euo pipefail

name=mutate-page help_end=17
. "$(dirname "$0")/mutate-common.sh"

# The web build takes the native build's generated files from build/default, as in the tree.
echo "mutate-page: building the unchanged tree in $scratch" >&2
(cd "$src" && cmake --preset default >"$scratch/configure.log" 2>&1) ||
  { echo "mutate-page: configure failed, see $scratch/configure.log" >&2; exit 2; }
cmake --build "$src/build/default" -j "$jobs" >"$scratch/build.log" 2>&1 ||
  { echo "mutate-page: the unchanged tree does not build, see $scratch/build.log" >&2; exit 2; }
JOBS=$jobs bash "$src/scripts/web.sh" >"$scratch/web.log" 2>&1 ||
  { echo "mutate-page: the unchanged page does not build, see $scratch/web.log" >&2; exit 2; }
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
node --test "$src/tests/web/" >"$scratch/web-test.log" 2>&1 ||
  { echo "mutate-page: the unchanged page fails its tests, see $scratch/web-test.log" >&2; exit 2; }

exec python3 - "$src" "$jobs" "$only" <<'PY'
import os, signal, subprocess, sys, time

signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
src, jobs, only = sys.argv[1:]

J, O, H, W, R = "host/web/page.js", "host/web/offline.js", "host/web/index.html", "host/web/web_window.cpp", "host/run.cpp"
PAGE, READER = "tests/web/page.test.mjs", "tests/web/reader.test.mjs"
PHONE, LOAD = "tests/web/phone.test.mjs", "tests/web/load.test.mjs"
# (file, what the change does, text, replacement, the browser tests that should catch it: file, names)
changes = [
    (R, "the help is said before the page shows it",
     "        window_set_help(setup_help(view.setup_step));\n        if (view.setup_step != kSetupNone) std::fprintf(stderr, \"qp67: %s\\n\", setup_help(view.setup_step));",
     "        if (view.setup_step != kSetupNone) std::fprintf(stderr, \"qp67: %s\\n\", setup_help(view.setup_step));\n        window_set_help(setup_help(view.setup_step));",
     PAGE, "each end|touch screen"),
    (J, "the help's text stays once answered", "    $('hint').textContent = text.replace(", "    if (text) $('hint').textContent = text.replace(", PAGE, "each end|touch screen"),
    (J, "a save is listed twice", "if (line.startsWith('saved ') && SAVED.test(line.slice(6))) return;", "", READER, ""),
    (J, "the title is the magazine's alone", "document.title = source.kind === 'sample' ? name", "document.title = source.kind !== 'sample' ? name", PAGE, "file=|first visit"),
    (W, "the magazine's name never reaches the page", "    g_magazine = name;\n    page_title(name.c_str());", "    g_magazine = name;", PAGE, "file="),
    (J, "a strip key misspelt", "['PgDn', 'PageDown']", "['PgDn', 'PgDn']", PAGE, "Keys button"),
    (W, "F2 reaches the reader as F1", '{"F2", "F2"}', '{"F2", "F1"}', PAGE, "Keys button"),
    (J, "the card chosen never reaches the machine", "Module.callMain(['--dir', FOLDER, '--card', card]);", "Module.callMain(['--dir', FOLDER, '--card', 'sb16']);", PAGE, "sound card list"),
    (J, "the progress bar stands still", "    progress.value = got;\n", "", PAGE, "slow link"),
    (J, "the progress bar stays hidden", "    progress.hidden = false;\n", "", PAGE, "slow link"),
    (J, "the offline cache is not handed the page's files", "c.put(name, new Response", "Promise.resolve(name, new Response", PAGE, "first visit"),
    (O, "the page is fetched under both of its names", "const FILES = ['./', ", "const FILES = ['./', 'index.html', ", PAGE, "first visit"),
    (J, "the end does not draw the last frame", "    Module.qpOver = true;\n    paintNewest();", "    Module.qpOver = true;", PAGE, "each end"),
    (J, "Start again is hidden", "$('again').hidden = !again;", "$('again').hidden = true;", PAGE, "each end"),
    (J, "a frame is copied out of the reader's memory", "image.data.set(Module.HEAPU8.subarray(", "image.data.set(Module.HEAPU8.slice(", PAGE, "waiting in the menu"),
    (J, "a phone's Back control clicks the music button", "['Back', 'the back button', 220, 446]", "['Back', 'the back button', 288, 446]", PHONE, "each copy"),
    (J, "a tap on a page control moves the reader's pointer", "if (held || e.target === canvas) buttons(e, false);", "buttons(e, false);", PHONE, "each copy"),
    (J, "the first run's I is shown twice", "[...new Set(['I', 'N', ...'0123456789ABCDEFGHIJKLM'])]", "['I', 'N', ...'0123456789ABCDEFGHIJKLM']", PHONE, "first run"),
    (J, "the program file is asked for after the WebAssembly file", "    fetchEarly('sample.exe', letGo && letGo.signal);\n", "", LOAD, "slow link"),
    (J, "the sample is downloaded beside the user's own file", "ownHinted = localStorage.getItem(OWN_HINT) === '1'", "ownHinted = false", LOAD, "magazine of the user"),
]


def rebuild():
    return subprocess.run(["bash", f"{src}/scripts/web.sh"], env={**os.environ, "JOBS": jobs},
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def run(test, names):
    command = ["node", "--test"] + ([f"--test-name-pattern={names}"] if names else []) + [f"{src}/{test}"]
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600).returncode != 0
    except subprocess.TimeoutExpired:
        return True


picked = [c for c in changes if not only or only in c[1]]
caught = missed = broken = 0
start = time.time()
for path, what, text, replacement, test, names in picked:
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
            failed = run(test, names)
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
