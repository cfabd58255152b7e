#include "host/web/web_text.h"

#include <emscripten.h>

#include <cstdio>

#include "host/text_layer.h"
#include "pc/machine.h"
#include "reader/view.h"

namespace {

struct WebText {
    TextLayer layer;
    bool tried = false;  // the program file has been opened (or refused)
    bool given = false;  // the page has been given a text
    ReaderView view;     // what that text was made from
};
WebText g_text;

// What the text depends on; the text colour, save mode and music do not change its words.
bool same_words(const ReaderView& a, const ReaderView& b) {
    return a.screen == b.screen && a.article == b.article && a.picture == b.picture && a.page == b.page &&
           a.last_page == b.last_page && a.menu_page == b.menu_page && a.last_menu_page == b.last_menu_page &&
           a.selected == b.selected && a.music_choice == b.music_choice && a.music_message == b.music_message;
}

EM_JS(void, page_text, (const char* json), {
    if (Module.qpText) Module.qpText(UTF8ToString(json));
});

}  // namespace

void web_text_follow() {
    WebText& t = g_text;
    const ReaderView view = reader_view();
    if (t.given && same_words(view, t.view)) return;
    if (!t.tried) {
        t.tried = true;
        std::string error;
        // The reader has checked the file already; a file it took and this cannot read leaves
        // the page with the screen's name only.
        if (!text_layer_open(t.layer, pc_options().program_path, error)) std::fprintf(stderr, "qp67: no text beside the screen: %s\n", error.c_str());
    }
    t.given = true;
    t.view = view;
    page_text(text_layer_json(t.layer, view).c_str());
}

void web_text_reset() { g_text = WebText{}; }
