// Articles: pre-formatted CWI-2 text split into pages of 20 lines.
#pragma once

#include <cstdint>

constexpr unsigned kLastPageLimit = 98;  // the page counter shows two digits

extern unsigned article_last_page;  // L: pages are 0..L
void article_reset();  // no pages, as at program load

// Fills the page table from the article buffer (up to its first 0 byte): a page begins behind
// every 20th line end. An article with more pages than the table holds is cut there: its last
// page is the 99th.
void split_article_pages();

// The page rule itself, on any text: the first `size` bytes of `text` (or up to a 0 byte
// before that) split as the reader splits its buffer, each page's start written to `starts`
// (room for kLastPageLimit + 1). Returns the last page's number. A CR without its LF still
// starts the next page two bytes on, as the reader does.
unsigned article_page_starts(const uint8_t* text, uint32_t size, uint16_t* starts);
