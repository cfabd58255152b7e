/*
 * Finds page starts by counting carriage returns, storing them in page_table and the last page's
 * number in article_last_page.
 */
#include "reader/article.h"

#include "archive/extract.h"

unsigned article_last_page = 0;

void article_reset() { article_last_page = 0; }

unsigned article_page_starts(const uint8_t* text, uint32_t size, uint16_t* starts) {
    starts[0] = 0;
    unsigned last = 0, lines = 0;
    for (uint32_t i = 0; i < size && i < kArticleBufferSize && text[i] != 0; ++i) {
        if (text[i] != 0x0D) continue;
        // A text of exactly 20 CR LF lines still gets a page 1, which starts at its end byte.
        if (++lines < 20) continue;
        lines = 0;
        if (last == kLastPageLimit) break;
        // Behind the LF; at the very end of a full buffer, the end byte.
        starts[++last] = static_cast<uint16_t>(i + 2 < kArticleBufferSize ? i + 2 : kArticleBufferSize - 1);
    }
    return last;
}

void split_article_pages() { article_last_page = article_page_starts(article_buffer, kArticleBufferSize, page_table); }
