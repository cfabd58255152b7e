# Hand-written mutants for scripts/mutate.py: qpmake export's pages, its WAV files, its option and
# the render they share with qpplay, against the export's tests.
# Each is an exact text replacement that must match once; `tag` (if any) is matched by --only
# as the description is. Read as data (literals and the names below only), never run.

X = 'tools/qpmake/export.cpp'
H = 'tools/qpmake/export.h'
Q = 'tools/qpmake/qpmake.cpp'
R = 'play/render.cpp'
A = 'play/audio.cpp'
group = 'export (hand)'
judge = {'gtest': 'Export.*'}
changes = [
    {"file": Q, "what": 'the option is ignored', "text": 'else if (a == "--wav") options.wav = true;', "replacement": 'else if (a == "--wav") options.wav = false;'},
    {"file": H, "what": 'on by default', "text": 'bool wav = false;', "replacement": 'bool wav = true;'},
    {"file": X, "what": 'the links are always written', "text": '(issue.wavs.count(m) ?', "replacement": '(true ?'},
    {"file": X, "what": "no cap of its own (the player's twenty minutes)", "text": 'run.longest = kLongestRecording;', "replacement": ''},
    {"file": X, "what": 'another card', "text": 'run.card = "sb16";', "replacement": 'run.card = "sb1";'},
    {"file": X, "what": 'a module the player does not take is rendered', "text": 'if (options.wav && playable_module(bytes))', "replacement": 'if (options.wav)'},
    {"file": X, "what": 'its stale files are kept', "text": 'if (done && S_ISREG(f.st_mode) && export_name(name) && unlink(path.c_str()) == 0) continue;', "replacement": ''},
    {"file": X, "what": 'any name on the list is removed', "text": 'if (done && S_ISREG(f.st_mode) && export_name(name) &&', "replacement": 'if (done && S_ISREG(f.st_mode) &&'},
    {"file": X, "what": 'a WAV is not counted as its own', "text": 'if (!render_wav(f.bytes, run, path, site.error)) return false;', "replacement": 'if (!render_wav(f.bytes, run, path, site.error)) return false;\n        return true;'},
    {"file": X, "what": "with --force a user's file is written over", "text": '        if (mine == foreign.end()) continue;', "replacement": '        continue;'},
    {"file": X, "what": "with --force a user's index is written over", "text": 'if (mine == foreign.end()) continue;', "replacement": 'if (mine == foreign.end() || f.name == "index.html") continue;'},
    {"file": X, "what": "with --force a user's WAV is written over", "text": 'if (mine == foreign.end()) continue;', "replacement": 'if (mine == foreign.end() || f.wav) continue;'},
    {"file": X, "what": 'a listed link or folder is removed', "text": 'if (done && S_ISREG(f.st_mode) && export_name(name) &&', "replacement": 'if (done && export_name(name) &&'},
    {"file": X, "what": "a name with nothing between its head and tail is an export's", "text": 'if (name.size() <= h + t ||', "replacement": 'if (name.size() < h + t ||'},
    {"file": X, "what": "a name with letters past f is an export's", "text": "(c >= 'a' && c <= 'f')", "replacement": "(c >= 'a' && c <= 'z')"},
    {"file": X, "what": 'a failed export lists nothing', "text": '    const bool done = site.error.empty();\n', "replacement": '    const bool done = site.error.empty();\n    if (!done) return error = site.error, false;\n'},
    {"file": X, "what": 'every article is English', "text": 'const char* lang = text_language(article_words(text.data(), article));', "replacement": 'const char* lang = "en";'},
    {"file": X, "what": "an article's lines are not joined", "text": 'page_blocks(text.data(), article[page], width)', "replacement": 'page_blocks(text.data(), article[page], 1000)'},
    {"file": X, "what": "a picture's link goes to its PNG", "text": 'if (issue.pictures.count(line)) target = picture_page(line);', "replacement": 'if (issue.pictures.count(line)) target = picture_file(line);'},
    {"file": X, "what": 'no link on to the next item', "text": '    if (at != all.end() && std::next(at) != all.end()) link("Next", *std::next(at));\n', "replacement": ''},
    {"file": X, "what": 'every cel is written', "text": 'for (const std::string& name : issue.shown) put(', "replacement": 'for (const auto& [name, unused] : issue.cels) put('},
    {"file": X, "what": 'the masthead is headings', "text": 'if (contents_heading(d.menu, d.menu_size, d.kinds, line))', "replacement": 'if (heading_line(p, layout::kMenuGlyphs))'},
    {"file": 'text/words.cpp', "what": 'a cel is told by its name', "text": 'if (!lettering.empty()) return lettering;', "replacement": 'if (false) return lettering;'},
    {"file": X, "what": 'no cover page', "text": '    if (d.cover) put(site, kCoverPage, cover_html(issue));\n', "replacement": ''},
    {"file": X, "what": 'the music page has no message', "text": '    if (d.music_message) {\n        std::string message;', "replacement": '    if (false) {\n        std::string message;'},
    {"file": R, "what": 'the cap is a frame long', "text": 'std::llround(cut * kAudioRate)', "replacement": 'std::llround(cut * kAudioRate) + 1'},
    {"file": R, "what": "the cap on the machine's clock, not a cut's", "text": 'return watch.start_us + audio_time_for(static_cast<uint64_t>(std::llround(cut * kAudioRate)));', "replacement": 'return watch.start_us + static_cast<uint64_t>(std::llround(cut * 1e6));'},
    {"file": R, "what": "no tail after the song's end", "text": 'constexpr double kTail = 0.1;', "replacement": 'constexpr double kTail = 0;'},
    {"file": R, "what": "the song's end is not heeded", "text": 'watch.ended_at >= 0 && watch.ended_at + kTail < cut', "replacement": 'watch.ended_at >= 1e9 && watch.ended_at + kTail < cut'},
    {"file": A, "what": "the header's data length is off", "text": 'put32(h + 40, frames * 4);', "replacement": 'put32(h + 40, frames * 4 + 4);'},
]
