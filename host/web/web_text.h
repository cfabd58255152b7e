// The page's text beside the screen: what the reader shows, in words, handed to the page
// (text_layer.js) whenever the view changes.
#pragma once

// Looks at what the reader shows and, when that differs from what the page was last given
// (another screen, page, article, picture or highlighted title), hands the page its text.
// Called once a retrace; an unchanged view costs a comparison.
void web_text_follow();
// Forgets the program file and what the page was given, for a new start of the reader.
void web_text_reset();
