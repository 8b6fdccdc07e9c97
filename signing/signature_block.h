// The signature block of a signed archive. It lies between the extractor
// program and the first member area, so that every reader, which finds the
// members from the end of the file, passes over it; a reader of signatures
// finds it by its end, which is where the first member begins:
//
//   "ZAVEXSIG"  length L (4, big-endian)  signature text (L bytes)
//   CRC-32 of the text (4)  length L again (4)  "ZAVEXSIG"
//
// The text is a whole minisign signature file over every byte of the file
// outside the block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "extension_area.h"

namespace zavex {

// The layout's constants are the format's (extension_area.h), which the
// extraction library reads to pass over the block.
constexpr const char* kSignatureMark = format::kSignatureBlockMark;
constexpr size_t kSignatureMarkSize = format::kSignatureBlockMarkSize;
constexpr size_t kSignatureBlockOverhead = format::kSignatureBlockOverhead;
constexpr size_t kLargestSignatureText = format::kLargestSignatureBlockText;

inline size_t signature_block_size(size_t text_size) { return text_size + kSignatureBlockOverhead; }
std::string encode_signature_block(const std::string& text);

enum class BlockState { Absent, Damaged, Present };

struct FoundBlock {
    BlockState state = BlockState::Absent;
    uint64_t offset = 0, size = 0;  // where the block lies (when present)
    std::string text;               // the signature text (when present)
    std::string problem;            // what is wrong (when damaged)
};

// The block that ends at `archive_start`, the position of the first member
// area, in the open file `fd`. An end mark that differs from the right one
// in a few bits counts as a damaged block, not as none.
FoundBlock find_signature_block(int fd, uint64_t archive_start);

// The position of a sound block anywhere in the file, for telling a signed
// archive whose members moved from one that was never signed. Linear in the
// file's size whatever its bytes: each candidate is checked by its marks and
// lengths before its CRC, and no byte is checksummed twice (a candidate that
// starts inside a text already checksummed is passed over).
std::optional<uint64_t> find_stray_signature_block(int fd, uint64_t file_size);

}  // namespace zavex
