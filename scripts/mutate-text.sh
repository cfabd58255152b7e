#!/usr/bin/env bash
# Proof that the tests of the screen's text bite: the formatter that the export and the web
# page share, the JSON the page is handed, the call the host asks the reader with, and the
# page's own script. Makes one small change at a time, builds, runs the tests that cover it (the
# C++ tests of the text, or the browser test of the page's text) and says whether they caught
# it. Works on a scratch copy of the tree, never on the tree itself.
#
#   scripts/mutate-text.sh [--keep DIR] [--only TEXT] [-j N]
#
#   --keep DIR   build in DIR and leave it there (a second run reuses its builds: much faster)
#   --only TEXT  only the changes whose description contains TEXT
#   -j N         build jobs (default 6)
#
# Each change is an exact text replacement that must match once. It prints one line a change,
# "caught" or "MISSED", and a summary; the exit status is 0 only when every change was caught
# and every change still applies to the code. The browser's changes need what scripts/web.sh
# and tests/web/ need (Emscripten, Chromium, node).
set -euo pipefail

name=mutate-text help_end=17
. "$(dirname "$0")/mutate-common.sh"

# The browser tests' checker from npm, as the tree has it (scripts/setup.sh tests installs it).
[ -d "$top/tests/web/node_modules" ] && ln -sfn "$top/tests/web/node_modules" "$src/tests/web/node_modules"

# The web build takes the native build's generated files from build/default, as in the tree.
echo "mutate-text: building the unchanged tree in $scratch" >&2
(cd "$src" && cmake --preset default >"$scratch/configure.log" 2>&1) ||
  { echo "mutate-text: configure failed, see $scratch/configure.log" >&2; exit 2; }
cmake --build "$src/build/default" -j "$jobs" >"$scratch/build.log" 2>&1 ||
  { echo "mutate-text: the unchanged tree does not build, see $scratch/build.log" >&2; exit 2; }
JOBS=$jobs bash "$src/scripts/web.sh" >"$scratch/web.log" 2>&1 ||
  { echo "mutate-text: the unchanged page does not build, see $scratch/web.log" >&2; exit 2; }
tests='TextPages.*:TextWords.*:TextLayer*:Export.*:Reader*:Display.TheFormattersPagesAreTheReadersPages'
"$src/build/default/tests/qp_tests" --gtest_filter="$tests" >"$scratch/test.log" 2>&1 ||
  { echo "mutate-text: the unchanged tree fails its tests, see $scratch/test.log" >&2; exit 2; }
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
node --test "$src/tests/web/text.test.mjs" "$src/tests/web/a11y.test.mjs" >"$scratch/web-test.log" 2>&1 ||
  { echo "mutate-text: the unchanged page fails its test, see $scratch/web-test.log" >&2; exit 2; }

exec python3 - "$src" "$jobs" "$tests" "$only" <<'PY'
import os, signal, subprocess, sys, time

signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
src, jobs, tests, only = sys.argv[1:]
build = f"{src}/build/default"

P, L, V, W, J = "text/text_pages.cpp", "host/text_layer.cpp", "reader/view.cpp", "host/web/web_text.cpp", "host/web/text_layer.js"
T, M = "text/words.cpp", "reader/music_menu.cpp"
# (file, what the change does, text, replacement); a change to a file of host/web or to the
# reader's call is tried on the page, the others with the C++ tests.
changes = [
    (P, "an LF shows as a glyph", "} else if (c == '\\n') {", "} else if (c == 0xFF) {"),
    (P, "a page goes on past 1Ah", "text[i] != 0 && text[i] != 0x1A", "text[i] != 0"),
    (P, "the text keeps a byte more than the reader", "std::min<size_t>(size, kArticleTextMax)", "std::min<size_t>(size, kArticleTextMax + 1)"),
    (P, "pages of nineteen lines", "if (++lines == kTextLinesPerPage) break;", "if (++lines == kTextLinesPerPage - 1) break;"),
    (P, "a cel takes one byte too few", "for (int k = 0; k < 3 &&", "for (int k = 0; k < 2 &&"),
    (P, "a cel name of nine bytes", "length <= kCelNameMax)", "length <= kCelNameMax + 1)"),
    (P, "a colour mark is not carried on", "            colour = c;\n            pieces.push_back", "            pieces.push_back"),
    (P, "a line of spaces in the highlight is a heading", "    return any;", "    return true;"),
    (L, "DEL is not escaped", "c < 0x20 || c == 0x7F", "c < 0x20"),
    (L, "a quote is not escaped", "if (c == '\"' || c == '\\\\')", "if (c == '\\\\')"),
    (L, "a column of nineteen rows", "view.menu_page * 40 + column * 20 + row", "view.menu_page * 40 + column * 19 + row"),
    (L, "an article is not capped", "block + std::min(length, room)", "block + length"),
    (V, "no picture is shown", "if (current_screen == kScreenPicture) v.picture", "if (current_screen == kScreenMusic) v.picture"),
    (V, "the menu page for the article's", "v.page = article_page;", "v.page = current_menu_page;"),
    (W, "a page turn is not handed over", "a.page == b.page &&", ""),
    (W, "the bar's moves are not handed over", "a.last_menu_page == b.last_menu_page &&\n           a.selected == b.selected", "a.last_menu_page == b.last_menu_page"),
    (J, "the title after the bar is current", "if (entry.item === v.selected) li", "if (entry.item === v.selected + 1) li"),
    (J, "the words are put in as markup", "into.appendChild(document.createTextNode(value));", "into.insertAdjacentHTML('beforeend', value);"),
    (J, "a page turn is not told", "return was.page === v.page ? '' : `Page", "return was.page !== v.page ? '' : `Page"),
    (J, "every text is English", "shown.lang = v.screen === 'article' ? v.lang : PAGE_LANG;", "shown.lang = PAGE_LANG;"),
    (J, "a Hungarian title is not marked", "        const lang = entry.lang !== PAGE_LANG ? entry.lang : undefined;\n        if (entry.item < 0)", "        const lang = undefined;\n        if (entry.item < 0)"),
    (J, "a paragraph's words are pieces", "} else if (into.lastChild && into.lastChild.nodeType === Node.TEXT_NODE) {", "} else if (false) {"),
    (J, "the music menu's current choice is the next", "if (l.line === v.current) li", "if (l.line === v.current + 1) li"),
    (J, "the cover says nothing", "    else if (v.screen === 'cover') all = cover(v);\n", ""),
    (J, "the keys are not told", "return own('p', KEYS[what], 'keys', within);", "return own('p', '', 'keys', within);"),
    (J, "the music menu's choice is not told", "return was.current === v.current ? '' : name;", "return '';"),
    (W, "the music bar's moves are not handed over", " && a.music_choice == b.music_choice", ""),
    (V, "the music menu's bar is not given", "    v.music_choice = music_menu_choice();\n", ""),
    (M, "the message is not told", "        telling = true;\n", ""),
    (T, "wrapped lines are not joined", "if (kind == kRunning && open && last_length + 1 + first_word(glyphs) > width)", "if (false)"),
    (T, "a line that was not wrapped is joined", "last_length + 1 + first_word(glyphs) > width)", "last_length + 1 + first_word(glyphs) >= width)"),
    (T, "an indented line is joined", "glyphs[0] == ' ' || ", ""),
    (T, "a list's line is joined", "list_line(glyphs) || ", ""),
    (T, "a table's line is joined", "table_line(glyphs)) return kKept;", "false) return kKept;"),
    (T, "a hyphen gets a space", "if (!hyphen) into.push_back", "if (true) into.push_back"),
    (T, "the width is always the screen's", "return width >= kShortestWrap ? width : kScreenGlyphs;", "return kScreenGlyphs;"),
    (T, "short lines are taken as wrapped", "return width >= kShortestWrap ? width : kScreenGlyphs;", "return width ? width : kScreenGlyphs;"),
    (T, "one ő marks a text Hungarian", "    if (hungarian != english) return", "    if (own) return \"hu\";\n    if (hungarian != english) return"),
    (T, "English words do not count", "        english += listed(word, kEnglish, std::size(kEnglish));\n", ""),
    (T, "box lines are words", "if (box_or_shade(c) || c == ' ' || c == 0)", "if (c == ' ' || c == 0)"),
    (T, "the masthead is headings", "if ((l + 1) % 20 == 0) return false;  // the column ends", "if ((l + 1) % 20 == 0) return true;"),
    (L, "an article is marked English", "    layer.language = text_language(article_words(layer.text.data(), layer.pages));", "    layer.language = \"en\";"),
    (L, "the cover tells the article behind it", "    if (layer.opened && view.screen == kScreenCover) return cover_json(layer);\n", ""),
    (J, "an accent is not emphasis", "e.appendChild(element(value === 'highlight' ? 'strong' : 'em'))", "e"),
]


def on_page(path):
    return path.startswith("host/web/") or path in (V, M)


def rebuild(page):
    if page:
        return subprocess.run(["bash", f"{src}/scripts/web.sh"], env={**os.environ, "JOBS": jobs},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    return subprocess.run(["cmake", "--build", build, "--target", "qp_tests", "-j", jobs],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def run(page):
    command = ["node", "--test", f"{src}/tests/web/text.test.mjs", f"{src}/tests/web/a11y.test.mjs"] if page else [f"{build}/tests/qp_tests", f"--gtest_filter={tests}"]
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600).returncode != 0
    except subprocess.TimeoutExpired:
        return True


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
    page = on_page(path)
    try:
        open(f"{src}/../changing", "w").write(path)
        open(full, "w").write(original.replace(text, replacement))
        if not rebuild(page):
            verdict = "NO BUILD"
            broken += 1
        else:
            failed = run(page)
            verdict = "caught" if failed else "MISSED"
            caught += failed
            missed += not failed
    finally:
        open(full, "w").write(original)
        os.remove(f"{src}/../changing")
    print(f"{verdict:10} {what}  ({path})", flush=True)

rebuild(False)
rebuild(True)
print(f"\n{caught} of {len(picked)} changes caught, {missed} missed, {broken} not applied; {time.time() - start:.0f} s")
sys.exit(0 if missed == 0 and broken == 0 else 1)
PY
