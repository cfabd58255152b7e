// The words of what the reader shows, for the web page to keep as text beside the screen: the
// open article's page with its headings, colour marks and cels, the contents page's titles in
// their two columns with the highlighted one, the picture's title. They are read from the
// magazine's program file, never from the screen or the program's memory, and handed over as
// JSON for the page to build its text from (as text, never as markup).
#pragma once

#include <string>
#include <vector>

#include "reader/view.h"
#include "text/reader.h"
#include "text/text_pages.h"

struct TextLayer {
    ProgramFile file;
    bool opened = false;
    int article = -1;                  // the article decoded, or -1
    std::vector<uint8_t> text;         // its text, at most what the reader's buffer holds
    std::vector<TextPage> pages;       // its pages as the reader shows them
};

// Opens the program file at `path`. False with a one-line reason.
bool text_layer_open(TextLayer& layer, const std::string& path, std::string& error);

// The text of `view` as one JSON object:
//   {"screen":"article","item":N,"title":T,"page":P,"last":L,"lines":[LINE...]}
//     LINE {"heading":true|false,"pieces":[["colour","highlight"|"plain"|"accent"] | ["text",T] | ["cel",NAME]...]}
//   {"screen":"menu","page":P,"last":L,"selected":N,"columns":[[ENTRY...],[ENTRY...]]}
//     ENTRY {"item":N|-1,"heading":true|false,"title":T} for each line that shows a word
//   {"screen":"picture","item":N,"title":T}
//   {"screen":S} for the other screens (S as in a script's state line)
// An article is decoded when it is first asked for and kept until another is.
std::string text_layer_json(TextLayer& layer, const ReaderView& view);

// An article's stream decoded as the reader holds it: what comes out of it up to the size of
// the text the reader's article buffer keeps (kArticleTextMax bytes), the rest never decoded far.
std::vector<uint8_t> article_text(const uint8_t* stream, size_t size);

// `s` as a JSON string, quotes included: every control character, quote and backslash escaped.
std::string json_string(const std::string& s);
