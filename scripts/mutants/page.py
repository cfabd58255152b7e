# Hand-written mutants for scripts/mutate.py: The web page (and the reader's hand-off to it)
# against its browser tests: needs what scripts/web.sh and tests/web/ need (Emscripten, Chromium,
# node).
# Each is an exact text replacement that must match once; `tag` (if any) is matched by --only
# as the description is. Read as data (literals and the names below only), never run.

J = 'host/web/page.js'
O = 'host/web/offline.js'
W = 'host/web/web_window.cpp'
R = 'host/run.cpp'
PAGE = 'tests/web/page.test.mjs'
READER = 'tests/web/reader.test.mjs'
PHONE = 'tests/web/phone.test.mjs'
LOAD = 'tests/web/load.test.mjs'
group = 'page (hand)'
judge = {}
changes = [
    {"file": R, "what": 'the help is said before the page shows it', "text": '        window_set_help(setup_help(view.setup_step));\n        if (view.setup_step != kSetupNone) std::fprintf(stderr, "qp67: %s\\n", setup_help(view.setup_step));', "replacement": '        if (view.setup_step != kSetupNone) std::fprintf(stderr, "qp67: %s\\n", setup_help(view.setup_step));\n        window_set_help(setup_help(view.setup_step));', "judge": {"node": [PAGE], "names": 'each end|touch screen'}},
    {"file": J, "what": "the help's text stays once answered", "text": "    $('hint').textContent = text.replace(", "replacement": "    if (text) $('hint').textContent = text.replace(", "judge": {"node": [PAGE], "names": 'each end|touch screen'}},
    {"file": J, "what": 'a save is listed twice', "text": "if (line.startsWith('saved ') && SAVED.test(line.slice(6))) return;", "replacement": '', "judge": {"node": [READER]}},
    {"file": J, "what": "the title is the magazine's alone", "text": "document.title = source.kind === 'sample' ? name", "replacement": "document.title = source.kind !== 'sample' ? name", "judge": {"node": [PAGE], "names": 'file=|first visit'}},
    {"file": W, "what": "the magazine's name never reaches the page", "text": '    g_magazine = name;\n    page_title(name.c_str());', "replacement": '    g_magazine = name;', "judge": {"node": [PAGE], "names": 'file='}},
    {"file": J, "what": 'a strip key misspelt', "text": "['PgDn', 'PageDown']", "replacement": "['PgDn', 'PgDn']", "judge": {"node": [PAGE], "names": 'Keys button'}},
    {"file": W, "what": 'F2 reaches the reader as F1', "text": '{"F2", "F2"}', "replacement": '{"F2", "F1"}', "judge": {"node": [PAGE], "names": 'Keys button'}},
    {"file": J, "what": 'the card chosen never reaches the machine', "text": "Module.callMain(['--dir', FOLDER, '--card', card]);", "replacement": "Module.callMain(['--dir', FOLDER, '--card', 'sb16']);", "judge": {"node": [PAGE], "names": 'sound card list'}},
    {"file": J, "what": 'the progress bar stands still', "text": '    progress.value = got;\n', "replacement": '', "judge": {"node": [PAGE], "names": 'slow link'}},
    {"file": J, "what": 'the progress bar stays hidden', "text": '    progress.hidden = false;\n', "replacement": '', "judge": {"node": [PAGE], "names": 'slow link'}},
    {"file": J, "what": "the offline cache is not handed the page's files", "text": 'c.put(name, new Response', "replacement": 'Promise.resolve(name, new Response', "judge": {"node": [PAGE], "names": 'first visit'}},
    {"file": O, "what": 'the page is fetched under both of its names', "text": "const FILES = ['./', ", "replacement": "const FILES = ['./', 'index.html', ", "judge": {"node": [PAGE], "names": 'first visit'}},
    {"file": J, "what": 'the end does not draw the last frame', "text": '    Module.qpOver = true;\n    paintNewest();', "replacement": '    Module.qpOver = true;', "judge": {"node": [PAGE], "names": 'each end'}},
    {"file": J, "what": 'Start again is hidden', "text": "$('again').hidden = !again;", "replacement": "$('again').hidden = true;", "judge": {"node": [PAGE], "names": 'each end'}},
    {"file": J, "what": "a frame is copied out of the reader's memory", "text": 'image.data.set(Module.HEAPU8.subarray(', "replacement": 'image.data.set(Module.HEAPU8.slice(', "judge": {"node": [PAGE], "names": 'waiting in the menu'}},
    {"file": J, "what": "a phone's Back control clicks the music button", "text": "['Back', 'the back button', 220, 446]", "replacement": "['Back', 'the back button', 288, 446]", "judge": {"node": [PHONE], "names": 'each copy'}},
    {"file": J, "what": "a tap on a page control moves the reader's pointer", "text": 'if (held || e.target === canvas) buttons(e, false);', "replacement": 'buttons(e, false);', "judge": {"node": [PHONE], "names": 'each copy'}},
    {"file": J, "what": "the first run's I is shown twice", "text": "[...new Set(['I', 'N', ...'0123456789ABCDEFGHIJKLM'])]", "replacement": "['I', 'N', ...'0123456789ABCDEFGHIJKLM']", "judge": {"node": [PHONE], "names": 'first run'}},
    {"file": J, "what": 'the program file is asked for after the WebAssembly file', "text": "    fetchEarly('sample.exe', letGo && letGo.signal);\n", "replacement": '', "judge": {"node": [LOAD], "names": 'slow link'}},
    {"file": J, "what": "the sample is downloaded beside the user's own file", "text": "ownHinted = localStorage.getItem(OWN_HINT) === '1'", "replacement": 'ownHinted = false', "judge": {"node": [LOAD], "names": 'magazine of the user'}},
]
