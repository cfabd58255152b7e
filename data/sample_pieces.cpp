/*
 * Replaces the pointers of pieces the locator did not find with arrays compiled into the program.
 */
#include "data/sample_pieces.h"

#include "data/locate.h"
#include "sample_pieces.inc"

using namespace layout;

// Pieces whose bit is clear keep their pointers, and kCelDirectoryDamaged changes nothing here.
void lend_sample_pieces(IssueData* d, unsigned missing) {
    if (missing & kMissingFont) d->font = kSampleFont;
    if (missing & kMissingButtons) {
        d->buttons = kSampleButtons;
        d->buttons_size = sizeof kSampleButtons;
    }
    if (missing & kMissingCursors) d->cursors = kSampleCursors;
    if (missing & kMissingCover) d->cover = kSampleCover;
    if (missing & kMissingMusicText) {
        d->music_text = kSampleMusicText;
        d->music_flags = kSampleMusicFlags;
    }
    if (missing & kMissingMusicMessage) d->music_message = kSampleMusicMessage;
}

// These pieces are lent as bare pointers without a length, so a wrong size must stop the build.
static_assert(sizeof kSampleFont == kFontSize);
static_assert(sizeof kSampleCursors == kCursorShapesSize);
static_assert(sizeof kSampleCover == kCoverSize);
static_assert(sizeof kSampleMusicFlags == 20);
