// The libjpeg error manager shared by the JPEG loader and writer: libjpeg's
// standard manager whose fatal errors return to the operation (which ends with
// 33) instead of ending the program, and whose messages go to the debugger
// output only.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstring>

// The engine defines INT32 itself (a 32-bit int); libjpeg's public records do
// not use it, so its own definition is skipped.
#ifndef XMD_H
#define XMD_H
#endif
#include <jerror.h>
#include <jpeglib.h>

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Sets up the standard manager with the two replacements and returns it for
// the codec record's err field.
jpeg_error_mgr* SetupJpegErrorManager(JpegErrorManager* manager);

// Clears a codec record (compress or decompress) and its error manager, and
// sets the manager up in the record.
template <class Codec>
void PrepareJpegCodec(Codec* cinfo, JpegErrorManager* err) {
  std::memset(cinfo, 0, sizeof *cinfo);
  std::memset(err, 0, sizeof *err);
  cinfo->err = SetupJpegErrorManager(err);
}
