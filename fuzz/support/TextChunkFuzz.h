// The frame of the text-chunk targets: the input is written to a scratch
// file and read by the chunk reader; a chunk that was read must write again,
// and that writing must read back and write the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ScratchFile.h"
#include "win32/Win32.h"

namespace kpfuzz {

inline HANDLE OpenScratch(const ScratchFile& file, bool write) {
  return write
             ? CreateFileA(file.EnginePath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)
             : CreateFileA(file.EnginePath(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
}

inline std::vector<uint8_t> ReadScratch(const ScratchFile& file) {
  std::vector<uint8_t> bytes;
  HANDLE h = OpenScratch(file, false);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  uint8_t piece[4096];
  DWORD done = 0;
  while (ReadFile(h, piece, sizeof piece, &done, nullptr) && done != 0)
    bytes.insert(bytes.end(), piece, piece + done);
  CloseHandle(h);
  return bytes;
}

// read(object, handle) and write(object, handle) of a fresh T each time.
template <class T, class Read, class Write>
void RunChunk(const char* name, const uint8_t* data, size_t size, Read read, Write write) {
  static ScratchFile file(name);
  if (!file.Write(data, size)) return;
  T first;
  HANDLE h = OpenScratch(file, false);
  const HRESULT hr = read(first, h);
  CloseHandle(h);
  if (FAILED(hr)) return;
  h = OpenScratch(file, true);
  if (FAILED(write(first, h))) abort();
  CloseHandle(h);
  const std::vector<uint8_t> written = ReadScratch(file);
  T second;
  h = OpenScratch(file, false);
  if (FAILED(read(second, h))) abort();
  CloseHandle(h);
  h = OpenScratch(file, true);
  if (FAILED(write(second, h))) abort();
  CloseHandle(h);
  const std::vector<uint8_t> again = ReadScratch(file);
  if (again != written) {
    // Say how the two writings differ before stopping.
    size_t at = 0;
    while (at < again.size() && at < written.size() && again[at] == written[at]) ++at;
    std::fprintf(stderr,
                 "round trip: %zu bytes written first, %zu second, first difference at %zu\n",
                 written.size(), again.size(), at);
    abort();
  }
}

}  // namespace kpfuzz
