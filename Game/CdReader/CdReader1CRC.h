// Reader of the oldest table layout: header {indexSize, codeSize, dataSize}
// (12 bytes) and its CRC-16, then an index of indexSize / 4 code offsets, the
// code block and the data block, each followed by its CRC-16 unless it is
// empty. The reader is its own cursor (CCdReaderBlock); the handle stays open.
#pragma once

#include "Game/CdReader/CdReaderBlock.h"

class CCdReader1CRC : public CCdReaderBlock {
 public:
  CCdReader1CRC();
  ~CCdReader1CRC() override;

  using CCdReaderBlock::Load;
  HRESULT Load(HANDLE file) override;

 protected:
  DWORD IndexOffset(DWORD index) const override;
};
