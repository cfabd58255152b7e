#include "reader/article.h"

#include "archive/extract.h"

unsigned article_last_page = 0;

void article_reset() { article_last_page = 0; }

void split_article_pages() {
    page_table[0] = 0;
    article_last_page = 0;
    unsigned lines = 0;
    for (uint32_t i = 0; i < kArticleBufferSize && article_buffer[i] != 0; ++i) {
        if (article_buffer[i] != 0x0D) continue;
        if (++lines < 20) continue;
        lines = 0;
        if (article_last_page == kLastPageLimit) break;
        // Behind the LF; at the very end of a full buffer, the end byte.
        page_table[++article_last_page] = static_cast<uint16_t>(i + 2 < kArticleBufferSize ? i + 2 : kArticleBufferSize - 1);
    }
}
