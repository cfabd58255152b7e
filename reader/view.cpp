/*
 * Gathers the state scattered over the reader's globals into one ReaderView returned by value. The
 * article and picture fields both take selected_item, and current_screen decides which of them is
 * filled; otherwise they keep their default of -1.
 */
#include "reader/view.h"

#include <cstdio>

#include "archive/export.h"
#include "display/draw.h"
#include "music/player.h"
#include "reader/article.h"
#include "reader/menu.h"
#include "reader/music_menu.h"
#include "reader/viewer.h"

ReaderView reader_view() {
    ReaderView v;
    v.screen = current_screen;
    // The cover key leaves the article open behind the cover screen.
    const bool in_article = current_screen == kScreenArticle || (current_screen == kScreenCover && viewer_active);
    if (in_article) v.article = static_cast<int>(selected_item);
    if (current_screen == kScreenPicture) v.picture = static_cast<int>(selected_item);
    v.page = article_page;
    v.last_page = article_last_page;
    v.menu_page = current_menu_page;
    v.last_menu_page = last_menu_page;
    v.selected = selected_item;
    v.text_colour = text_colour;
    v.save_mode = save_mode;
    v.music_playing = music_playing;
    v.music_choice = music_menu_choice();
    v.music_message = music_menu_telling();
    // snprintf cuts a longer name to 15 characters and still ends it with a zero; last_save below
    // holds 12, enough for an 8.3 name with its dot.
    std::snprintf(v.module, sizeof v.module, "%s", playing_module_name());
    v.setup_step = setup_step;
    v.chipset = chipset_index;
    v.saves_written = saves_written;
    std::snprintf(v.last_save, sizeof v.last_save, "%s", last_save_name);
    return v;
}
