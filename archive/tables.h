// The archive's built-in tables, read from the program's own load image: the fixed stream
// table with the file names behind it, the article offset and item-kind tables, the cel
// directory and the menu text.
#pragma once

#include <cstdint>

#include "data/issue_data.h"

extern IssueData issue;  // pointers into the load image in conventional memory
// Where the archive starts, counted back from the end of the program file: the back-offset,
// or further back when bytes have been appended behind the archive.
extern int32_t archive_seek_back;

// No tables found yet, as at program load.
void issue_tables_reset();
// Finds the built-in data in the load image at `load_segment` of `image_size` bytes; false
// when it is missing or damaged.
bool issue_tables_open(uint16_t load_segment, uint32_t image_size);

// File names of the fixed table, in conventional memory (templates are written in place).
char* program_file_name();
char* module_file_name(unsigned module);  // 1 or 2
char* config_file_name();
char* article_name_template();
char* picture_name_template();
