// The words of what the reader shows, for the web page to keep as text beside the screen: the
// open article's page as paragraphs and lines with its headings, colour marks and cels, the
// contents page's titles in their two columns with the highlighted one, the picture's title,
// the music menu's choices or its message, the cover screen's words; each with the language
// of its words. They are read from the
// magazine's program file, never from the screen or the program's memory, and handed over as
// JSON for the page to build its text from (as text, never as markup).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "reader/view.h"
#include "text/reader.h"
#include "text/text_pages.h"
#include "text/words.h"

struct TextLayer {
    ProgramFile file;
    bool opened = false;
    int article = -1;                  // the article decoded, or -1
    std::vector<uint8_t> text;         // its text, at most what the reader's buffer holds
    std::vector<TextPage> pages;       // its pages as the reader shows them
    unsigned width = 0;                // the width its running text is wrapped at
    const char* language = "en";       // the language of its words
    std::map<std::string, std::string> cel_words;  // what a reader is told of each cel shown so far
};

// Opens the program file at `path`. False with a one-line reason.
bool text_layer_open(TextLayer& layer, const std::string& path, std::string& error);

// The text of `view` as one JSON object; LANG is "hu" or "en", the language of the words it
// goes with (text_language):
//   {"screen":"article","item":N,"title":T,"title_lang":LANG,"lang":LANG,"page":P,"last":L,"blocks":[BLOCK...]}
//     BLOCK {"kind":"paragraph"|"heading"|"line"|"blank"[,"lang":LANG],"pieces":[["colour","highlight"|"plain"|"accent"] | ["text",T] | ["cel",NAME,WORDS]...]}
//     (WORDS what a reader is told of the cel, cel_words; "" for a cel the issue does not hold)
//     (the page's lines as page_blocks gives them; the article's "lang" is its whole text's, a
//     block's its own where block_language marks it)
//   {"screen":"menu","page":P,"last":L,"selected":N,"columns":[[ENTRY...],[ENTRY...]]}
//     ENTRY {"item":N|-1,"heading":true|false,"title":T,"lang":LANG} for each line that shows a word
//   {"screen":"picture","item":N,"title":T,"lang":LANG}
//   {"screen":"music","current":LINE,"lines":[{"line":LINE,"choice":true|false,"text":T,"lang":LANG}...]}
//     (the music text's lines that show words, its frame left out; LINE counts from its first)
//   {"screen":"music","message":T,"lang":LANG} while its message that music was not asked for shows
//   {"screen":"cover","rows":[T...],"lang":LANG} the cover screen's rows that show words
//   {"screen":S} for the other screens (S as in a script's state line)
// An article is decoded when it is first asked for and kept until another is.
std::string text_layer_json(TextLayer& layer, const ReaderView& view);

// An article's stream decoded as the reader holds it: what comes out of it up to the size of
// the text the reader's article buffer keeps (kArticleTextMax bytes), the rest never decoded far.
std::vector<uint8_t> article_text(const uint8_t* stream, size_t size);

// `s` as a JSON string, quotes included: every control character, quote and backslash escaped.
std::string json_string(const std::string& s);
