// The printf family's formatting in a few hundred bytes, for the small
// static extractor: the compact C library's own, with every conversion and
// its floating-point tables, is some 11 KB of a program that every archive
// carries. compact_printf.cpp puts it behind the C library's names there.
//
// It takes the flags - 0 + space #, a width and a precision (a number or *),
// the length modifiers hh h l ll j z t L, and the conversions d i u o x X c
// s p f F and %. Fixed point is as the C library's to some 17 significant
// digits (rounded half to even), with a precision of at most 100; any other
// conversion is written as it stands (%n writes nothing).
#pragma once
#include <cstdarg>
#include <cstddef>

namespace zavex {

// Receives the formatted text in pieces.
using TextSink = void (*)(void* context, const char* bytes, size_t count);

// Formats `format` with `args` into `sink`; returns the number of bytes made.
size_t format_text(TextSink sink, void* context, const char* format, va_list args);

}  // namespace zavex
