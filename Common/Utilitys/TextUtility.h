// Helpers for numbers written in definition and resource texts (from
// Lib/app/NumberText.h), sizes and durations in log lines, a few bit and byte
// tricks, and the cubic Hermite interpolation of key-frame animation. Texts are CP932; helpers that walk
// characters step over double-byte characters as units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lib/app/NumberText.h"
#include "win32/Win32Types.h"

// True when every character is a decimal digit (an empty text is).
bool IsAllDigits(const char* text);
// Upper-cases ASCII letters in place, stepping by characters; returns the
// position of the terminator.
char* ToUpperInPlace(char* text);
bool IsEmptyString(const char* text);

// "%.2f%s" of the size with a binary unit ("", "K", "M", "G", "T", "P", "E").
bool FormatByteSize(char* out, size_t size, uint64_t bytes);
// "%u:%02u:%02u" of the duration (hours up to 1000); the formatter's result.
HRESULT FormatDuration(char* out, size_t size, uint64_t milliseconds);

// The smallest power of two not below n (1 for 0), or 0xFFFFFFFF when n is
// above 0x80000000.
DWORD NextPowerOfTwo(DWORD n);

// Two bytes, high byte first.
WORD ReadBigEndian16(const void* bytes);

// Copies a name of at most 15 bytes and its terminator into a 16-byte field
// (never splitting a double-byte character); the rest of the field is zeroed.
void CopyName16(char* field, const char* text);

void HermiteBasis(float t, float* h00, float* h01, float* h10, float* h11);
// The cubic Hermite value between p1 and p2 at t in 0..1; previous, current
// and next are the lengths of the key intervals before, between and after p1
// and p2.
void HermiteInterpolate(float* out, float previous, float current, float next, float p0, float p1,
                        float p2, float p3, float t);
