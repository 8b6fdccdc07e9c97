// Turns the decoded symbols of one block back into the member's bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decoder.h"

namespace zavex {

// Makes the block arrays fit `newSize100k`; false if they cannot be allocated.
bool setDecompressStructureSizes(DecoderState& s, int32_t newSize100k);
class MtfExpander;

// The next block's symbols, moved to front into the state's last column.
int32_t getAndMoveToFrontDecode(DecoderState& s);
// decodeValuesInto (arith_decoder.h) moving the values to front with `expander`:
// true when the block's end came within `count` values.
bool decodeValuesToFront(DecoderState& s, MtfExpander& expander, size_t count);
// decodeValuesInto storing the values at values[count] on (the block's end
// included) until `count` reaches `room`: true when the block's end came.
bool decodeValuesToArray(DecoderState& s, uint16_t* values, uint32_t& count, uint32_t room);
// Values that decodeValuesToArray stored, moved to front with `expander`:
// true when they hold the block's end.
bool moveValuesToFront(MtfExpander& expander, const uint16_t* values, uint32_t count);
// The row of the block's first byte from the origin value as coded (its
// sign marks the member's last block).
int32_t originRow(int32_t tmpOrigPtr);
void undoReversibleTransformation(DecoderState& s);
// The first half of undoReversibleTransformation, the second being
// walkRowLinks (link_walk.h). Each row's predecessor row and last-column byte
// go into one word, so the walk takes one dependent load per byte; after
// buildLinks the last column is no longer needed. `counts`: how often each
// byte occurs in ll[0..last], as moving values to front counted them.
void buildLinks(const uint8_t* ll, int32_t last, const uint32_t (&counts)[256], uint32_t* links);
// The first-column row of each byte's first row, from those counts.
void firstRowsOf(const uint32_t (&counts)[256], uint32_t (&first)[256]);
// Two halves of buildLinks that two threads can take at once. Up: the links
// of rows [from, to) given the first-column row of each byte's next one
// (advanced past them). Down: the same from row to-1 down to row from, given
// the row after each byte's lowest one so far (moved down to their lowest).
void fillLinksUp(const uint8_t* ll, int32_t from, int32_t to, uint32_t (&next)[256], uint32_t* links);
void fillLinksDown(const uint8_t* ll, int32_t from, int32_t to, uint32_t (&end)[256], uint32_t* links);
// Points the state's links and block arrays where a block of the full block
// size keeps them (undoReversibleTransformation moves them for each block).
void placeFullBlockArrays(DecoderState& s);
// Memory for a block-sized array, aligned to 2 MB pages (null when there is
// none; freed with std::free).
void* allocatePageAligned(size_t bytes);
// A links array of its own: allocated for `n` rows, and made ready for a
// block of `rows`.
uint32_t* allocateLinks(size_t n);
uint32_t* linksForRows(uint32_t* links, bool& onHugePages, int32_t blockSize100k, int32_t rows);
// Whether a block of `rows` rows gains from 2 MB pages for its arrays, and
// the request for them for an array from allocatePageAligned.
bool wantsHugePages(int32_t rows);
void askForHugePages(void* array, size_t bytes);
void spotBlock(uint8_t* block, int32_t last, int32_t weAreCompressing);
void unRLEandDump(DecoderState& s, int32_t thisIsTheLastBlock);

}  // namespace zavex
