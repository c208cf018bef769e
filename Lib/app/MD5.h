// MD5 digest (RFC 1321); one digest covers at most 4294967295 bytes.
#pragma once

#include "win32/Win32Types.h"

struct SMd5Context {
  DWORD state[4];
  BYTE block[64];
  DWORD buffered;
  DWORD total;
};

bool Md5Init(SMd5Context* context);
// leftover: when given, the last incomplete block is not buffered; its size is
// written there and taken off the total again.
bool Md5Update(SMd5Context* context, const void* bytes, DWORD length, DWORD* leftover);
bool Md5Final(BYTE* digest16, const SMd5Context* context);
bool Md5ToHexString(char* out33, const BYTE* digest16);
HRESULT Md5FromHexString(BYTE* digest16, const char* text);

class CMD5 {
 public:
  CMD5();
  virtual ~CMD5();

  bool Init();
  bool Update(const void* bytes, DWORD length);
  bool GetDigest(BYTE* digest16) const;
  const char* GetDigestString();

 private:
  SMd5Context m_context;
  char m_text[33];
};
