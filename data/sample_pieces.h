// The sample issue's own pieces of built-in data, compiled into the program from the sample
// issue's sources when it is built. A program file whose load image lacks one of them (the
// locator could not find it) is read with the sample issue's piece in its place.
#pragma once

#include "data/issue_data.h"

// Points the pieces named by `missing` (bits of MissingPiece) at the sample issue's own.
void lend_sample_pieces(IssueData* data, unsigned missing);
