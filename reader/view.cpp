#include "reader/view.h"

#include "display/draw.h"
#include "music/player.h"
#include "reader/article.h"
#include "reader/menu.h"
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
    v.module = playing_module_name();
    return v;
}
