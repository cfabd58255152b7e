#include "archive/tables.h"

#include "pc/machine.h"

IssueData issue;

void issue_tables_reset() { issue = IssueData{}; }

bool issue_tables_open(uint16_t load_segment, uint32_t image_size) {
    const uint8_t* image = pc_ptr(load_segment, 0, image_size);
    return image && issue_data_open(image, image_size, &issue) == nullptr;
}

// The names are part of the load image, which is ordinary writable memory.
static char* name(unsigned i) { return const_cast<char*>(issue.names[i]); }

char* program_file_name() { return name(0); }
char* module_file_name(unsigned module) { return name(module == 2 ? 2 : 1); }
char* config_file_name() { return name(3); }
char* article_name_template() { return name(4); }
char* picture_name_template() { return name(5); }
