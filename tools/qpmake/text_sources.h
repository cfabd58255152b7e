// Text sources of an issue, written in UTF-8 with a small markup, converted to the bytes the
// reader reads (see docs/ISSUE-SOURCES.md):
//   {hl}  highlight colour (0ABh)   {acc}  accent colour (0ADh)   {plain}  text colour (0ACh)
//   {cel NAME}  a cel drawn at the pen (0FDh NAME.CEL)   {noend}  at the very end: no final
//   line end and no end mark               {{  a brace
// Characters are encoded in CWI-2 (the menu and articles) or CP437 (the cover screen); one
// that the code page lacks is an error naming the file and line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool convert_menu_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                       std::string& error);
bool convert_article_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                          std::string& error);
// The cover: 25 lines of at most 80 characters; {attr XX} sets the attribute (hex) from there on.
bool convert_cover_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                        std::string& error);
