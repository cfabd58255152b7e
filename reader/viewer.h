// The article viewer: one article, a page of 20 lines at a time, with its title and counter.
#pragma once

extern unsigned article_page;  // k
extern bool viewer_active;     // the article viewer is open (the cover screen returns to it)
void viewer_reset();  // page 0 and closed, as at program load

void open_article(unsigned item);
void draw_article_page();
void draw_article_page_buttons();
