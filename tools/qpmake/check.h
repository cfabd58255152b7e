// The one place where an issue's sources are judged against what the reader needs and what
// the program file's tables can hold. Each check finds every problem it can and reports it at
// the manifest line that named the source, or at the line and column of the text that holds it.
#pragma once

#include <string>
#include <vector>

#include "tools/qpmake/builder.h"
#include "tools/qpmake/diagnostics.h"
#include "tools/qpmake/sources.h"

// What the tables and the reader's buffers can hold: whole menu lines, at most 487 of them;
// items on lines 0 to 486 that can hold one, once each, of a known kind; articles of at most
// 65,535 bytes; at most 64 cels with valid names, once each; the fixed sizes of the cover, the
// cursors and the font; modules of at most 4 MB. `places` null reports without places (an
// issue made in memory). Returns whether nothing was wrong.
bool check_structure(const IssueSources& sources, const SourcePlaces* places, Diagnostics& d);

// Every check: the structure above; each binary source is what the manifest says it is; the
// required entries are there; menu and items agree; every cel reference names a cel; the font
// has every character the texts use; and what would look wrong in the reader.
void check_sources(const IssueSources& sources, const SourcePlaces& places, const std::vector<TextUse>& uses,
                   Diagnostics& d);

// What a file is when it is plainly not text ("a PNG picture", "an S3M module", "binary data"),
// or empty for text.
std::string binary_kind(const std::vector<uint8_t>& data);
