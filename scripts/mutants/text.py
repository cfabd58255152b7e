# Hand-written mutants for scripts/mutate.py: The screen's text: the formatter the export and the
# page share, the JSON the page is handed, the reader's call and the page's script. A change to
# host/web/ or to the reader's call is judged by the page's browser tests, the others by the C++
# tests of the text.
# Each is an exact text replacement that must match once; `tag` (if any) is matched by --only
# as the description is. Read as data (literals and the names below only), never run.

P = 'text/text_pages.cpp'
L = 'host/text_layer.cpp'
V = 'reader/view.cpp'
W = 'host/web/web_text.cpp'
J = 'host/web/text_layer.js'
T = 'text/words.cpp'
M = 'reader/music_menu.cpp'
group = 'text (hand)'
judge = {'gtest': 'TextPages.*:TextWords.*:TextLayer*:Export.*:Reader*:Display.TheFormattersPagesAreTheReadersPages'}
changes = [
    {"file": P, "what": 'an LF shows as a glyph', "text": "} else if (c == '\\n') {", "replacement": '} else if (c == 0xFF) {'},
    {"file": P, "what": 'a page goes on past 1Ah', "text": 'text[i] != 0 && text[i] != 0x1A', "replacement": 'text[i] != 0'},
    {"file": P, "what": 'the text keeps a byte more than the reader', "text": 'std::min<size_t>(size, kArticleTextMax)', "replacement": 'std::min<size_t>(size, kArticleTextMax + 1)'},
    {"file": P, "what": 'pages of nineteen lines', "text": 'if (++lines == kTextLinesPerPage) break;', "replacement": 'if (++lines == kTextLinesPerPage - 1) break;'},
    {"file": P, "what": 'a cel takes one byte too few', "text": 'for (int k = 0; k < 3 &&', "replacement": 'for (int k = 0; k < 2 &&'},
    {"file": P, "what": 'a cel name of nine bytes', "text": 'length <= kCelNameMax)', "replacement": 'length <= kCelNameMax + 1)'},
    {"file": P, "what": 'a colour mark is not carried on', "text": '            colour = c;\n            pieces.push_back', "replacement": '            pieces.push_back'},
    {"file": P, "what": 'a line of spaces in the highlight is a heading', "text": '    return any;', "replacement": '    return true;'},
    {"file": L, "what": 'DEL is not escaped', "text": 'c < 0x20 || c == 0x7F', "replacement": 'c < 0x20'},
    {"file": L, "what": 'a quote is not escaped', "text": 'if (c == \'"\' || c == \'\\\\\')', "replacement": "if (c == '\\\\')"},
    {"file": L, "what": 'a column of nineteen rows', "text": 'view.menu_page * 40 + column * 20 + row', "replacement": 'view.menu_page * 40 + column * 19 + row'},
    {"file": L, "what": 'an article is not capped', "text": 'block + std::min(length, room)', "replacement": 'block + length'},
    {"file": V, "what": 'no picture is shown', "text": 'if (current_screen == kScreenPicture) v.picture', "replacement": 'if (current_screen == kScreenMusic) v.picture', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": V, "what": "the menu page for the article's", "text": 'v.page = article_page;', "replacement": 'v.page = current_menu_page;', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": W, "what": 'a page turn is not handed over', "text": 'a.page == b.page &&', "replacement": '', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": W, "what": "the bar's moves are not handed over", "text": 'a.last_menu_page == b.last_menu_page &&\n           a.selected == b.selected', "replacement": 'a.last_menu_page == b.last_menu_page', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": 'the title after the bar is current', "text": 'if (entry.item === v.selected) li', "replacement": 'if (entry.item === v.selected + 1) li', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": 'the words are put in as markup', "text": 'into.appendChild(document.createTextNode(value));', "replacement": "into.insertAdjacentHTML('beforeend', value);", "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": 'a page turn is not told', "text": "return was.page === v.page ? '' : `Page", "replacement": "return was.page !== v.page ? '' : `Page", "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": 'every text is English', "text": "shown.lang = v.screen === 'article' ? v.lang : PAGE_LANG;", "replacement": 'shown.lang = PAGE_LANG;', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": 'a Hungarian title is not marked', "text": '        const lang = entry.lang !== PAGE_LANG ? entry.lang : undefined;\n        if (entry.item < 0)', "replacement": '        const lang = undefined;\n        if (entry.item < 0)', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": "a paragraph's words are pieces", "text": '} else if (into.lastChild && into.lastChild.nodeType === Node.TEXT_NODE) {', "replacement": '} else if (false) {', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": "the music menu's current choice is the next", "text": 'if (l.line === v.current) li', "replacement": 'if (l.line === v.current + 1) li', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": 'the cover says nothing', "text": "    else if (v.screen === 'cover') all = cover(v);\n", "replacement": '', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": 'the keys are not told', "text": "return own('p', KEYS[what], 'keys', within);", "replacement": "return own('p', '', 'keys', within);", "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": J, "what": "the music menu's choice is not told", "text": "return was.current === v.current ? '' : name;", "replacement": "return '';", "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": W, "what": "the music bar's moves are not handed over", "text": ' && a.music_choice == b.music_choice', "replacement": '', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": V, "what": "the music menu's bar is not given", "text": '    v.music_choice = music_menu_choice();\n', "replacement": '', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": M, "what": 'the message is not told', "text": '        telling = true;\n', "replacement": '', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
    {"file": T, "what": 'wrapped lines are not joined', "text": 'if (kind == kRunning && open && last_length + 1 + first_word(glyphs) > width)', "replacement": 'if (false)'},
    {"file": T, "what": 'a line that was not wrapped is joined', "text": 'last_length + 1 + first_word(glyphs) > width)', "replacement": 'last_length + 1 + first_word(glyphs) >= width)'},
    {"file": T, "what": 'an indented line is joined', "text": "glyphs[0] == ' ' || ", "replacement": ''},
    {"file": T, "what": "a list's line is joined", "text": 'list_line(glyphs) || ', "replacement": ''},
    {"file": T, "what": "a table's line is joined", "text": 'table_line(glyphs)) return kKept;', "replacement": 'false) return kKept;'},
    {"file": T, "what": 'a hyphen gets a space', "text": 'if (!hyphen) into.push_back', "replacement": 'if (true) into.push_back'},
    {"file": T, "what": "the width is always the screen's", "text": 'return width >= kShortestWrap ? width : kScreenGlyphs;', "replacement": 'return kScreenGlyphs;'},
    {"file": T, "what": 'short lines are taken as wrapped', "text": 'return width >= kShortestWrap ? width : kScreenGlyphs;', "replacement": 'return width ? width : kScreenGlyphs;'},
    {"file": T, "what": 'one ő marks a text Hungarian', "text": '    if (hungarian != english) return', "replacement": '    if (own) return "hu";\n    if (hungarian != english) return'},
    {"file": T, "what": 'English words do not count', "text": '        english += listed(word, kEnglish, std::size(kEnglish));\n', "replacement": ''},
    {"file": T, "what": 'box lines are words', "text": "if (box_or_shade(c) || c == ' ' || c == 0)", "replacement": "if (c == ' ' || c == 0)"},
    {"file": T, "what": 'the masthead is headings', "text": 'if ((l + 1) % 20 == 0) return false;  // the column ends', "replacement": 'if ((l + 1) % 20 == 0) return true;'},
    {"file": L, "what": 'an article is marked English', "text": '    layer.language = text_language(article_words(layer.text.data(), layer.pages));', "replacement": '    layer.language = "en";'},
    {"file": L, "what": 'the cover tells the article behind it', "text": '    if (layer.opened && view.screen == kScreenCover) return cover_json(layer);\n', "replacement": ''},
    {"file": J, "what": 'an accent is not emphasis', "text": "e.appendChild(element(value === 'highlight' ? 'strong' : 'em'))", "replacement": 'e', "judge": {'node': ['tests/web/text.test.mjs', 'tests/web/a11y.test.mjs']}},
]
