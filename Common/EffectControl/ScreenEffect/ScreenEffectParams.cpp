/*
 * Turns the effect records into tagged, checksummed chunks and back. Each record has one Sync
 * template that serves both directions: with a writer it puts the fields out, with a reader it
 * fills them in, so the two layouts cannot drift apart. WriteChunk and ReadChunk wrap Sync in a
 * section that starts with the tag, and the public functions only pair a record with its tag and,
 * for reading, its size. A read works on a copy, which replaces the caller's record after the last
 * check.
 */
#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"

#include <cstring>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveSync.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kVibrateTag = MakeSaveTag('V', 'I', 'B', 'B');
constexpr DWORD kShakeTag = MakeSaveTag('S', 'H', 'A', 'K');
constexpr DWORD kFocusLineTag = MakeSaveTag('F', 'C', 'S', 'L');
constexpr DWORD kSmoothTag = MakeSaveTag('S', 'M', 'T', 'H');

template <class Io>
void Word(Io& io, DWORD& v) {
  io.U32(v);
}
template <class Io>
void Word(Io& io, LONG& v) {
  io.I32(v);
}
template <class Io>
void Word(Io& io, float& v) {
  // The float travels as its bit pattern, so it comes back exactly; when writing, v simply gets
  // its own bits again.
  DWORD bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  io.U32(bits);
  std::memcpy(&v, &bits, sizeof bits);
}
// The low byte of a field; reading replaces only that byte.
template <class Io>
void LowByte(Io& io, DWORD& v) {
  // Starting from the field's own byte gives a writer its value. A read of 0 into 0x12345601
  // leaves 0x12345600.
  BYTE low = static_cast<BYTE>(v);
  io.U8(low);
  v = (v & ~0xFFu) | low;
}

template <class Io>
void Sync(Io& io, SVibrateParams& p) {
  // The order of this list is the file order. stepBudget follows separately because it is a LONG
  // and cannot be in a list of DWORD pointers.
  for (DWORD* field :
       {&p.amplitudeX, &p.decayX, &p.amplitudeY, &p.decayY, &p.zoomX, &p.decayZoomX, &p.zoomY,
        &p.decayZoomY, &p.rotation, &p.decayRotation, &p.speed, &p.duration})
    Word(io, *field);
  Word(io, p.stepBudget);
}

template <class Io>
void Sync(Io& io, SShakeParams& p) {
  Word(io, p.amplitudeX);
  Word(io, p.amplitudeY);
  Word(io, p.period);
  Word(io, p.halfCycles);
  Word(io, p.wave);
  LowByte(io, p.decay);
}

template <class Io>
void Sync(Io& io, SFocusLineParams& p) {
  Word(io, p.flags);
  Word(io, p.centreX);
  Word(io, p.centreY);
  Word(io, p.spawnInterval);
  Word(io, p.linesPerSpawn);
  Word(io, p.lineLife);
  Word(io, p.reachMin);
  Word(io, p.reachMax);
  Word(io, p.widthMin);
  Word(io, p.widthMax);
  LowByte(io, p.opacity);
  Word(io, p.colour);
  LowByte(io, p.blurOpacity);
}

template <class Io>
void Sync(Io& io, SSmoothParams& p) {
  Word(io, p.strength);
  Word(io, p.step);
  Word(io, p.opacity);
}

// Whether a record read whole holds values its effect takes.
template <class Params>
bool InRange(const Params&) {
  return true;
}
// Being no template, this overload is preferred to the general one for smooth records.
bool InRange(const SSmoothParams& p) {
  return p.strength >= 1 && p.strength <= kSmoothStrengthMost && IsSmoothStepInRange(p.step);
}

template <class Params>
HRESULT WriteChunk(HANDLE file, DWORD tag, const Params* params) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || !params, E_INVALIDARG);
  CSaveWriteBuffer out;
  CSaveSyncWriter io(out);
  // Sync takes a changeable record even when writing, so the const one is copied.
  Params copy = *params;
  io.BeginSection();
  io.U32(tag);
  Sync(io, copy);
  io.EndSection();
  const HRESULT hr = out.WriteTo(file);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

template <DWORD Size, class Params>
HRESULT ReadChunk(HANDLE file, DWORD tag, Params* params) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || !params, E_INVALIDARG);
  BYTE bytes[Size];
  const HRESULT hr = ReadSaveBytes(file, bytes, Size);
  if (FAILED(hr)) return LOG_HR(hr);
  CSaveReadCursor in(bytes, Size);
  CSaveSyncReader io(in);
  DWORD read = 0;
  // Starting from the caller's record keeps the upper bytes of the fields that LowByte fills only
  // in part.
  Params copy = *params;
  io.BeginSection();
  io.U32(read);
  Sync(io, copy);
  io.EndSection();
  // Bytes left over would mean that Size and the fields in Sync disagree, so a new field needs a
  // new chunk size too.
  KP_FAIL_IF(read != tag || !io.Ok() || in.Left() != 0, kSaveErrorBroken);
  KP_FAIL_IF(!InRange(copy), kSaveErrorBroken);
  *params = copy;
  return S_OK;
}

}  // namespace

HRESULT WriteVibrateChunk(HANDLE file, const SVibrateParams* params) {
  return WriteChunk(file, kVibrateTag, params);
}
HRESULT ReadVibrateChunk(HANDLE file, SVibrateParams* params) {
  return ReadChunk<kVibrateChunkSize>(file, kVibrateTag, params);
}
HRESULT WriteShakeChunk(HANDLE file, const SShakeParams* params) {
  return WriteChunk(file, kShakeTag, params);
}
HRESULT ReadShakeChunk(HANDLE file, SShakeParams* params) {
  // 27 is the tag's 4 bytes, five words, one decay byte and the 2 of the CRC.
  return ReadChunk<kShakeChunkSize>(file, kShakeTag, params);
}
HRESULT WriteFocusLineChunk(HANDLE file, const SFocusLineParams* params) {
  return WriteChunk(file, kFocusLineTag, params);
}
HRESULT ReadFocusLineChunk(HANDLE file, SFocusLineParams* params) {
  return ReadChunk<kFocusLineChunkSize>(file, kFocusLineTag, params);
}
HRESULT WriteSmoothChunk(HANDLE file, const SSmoothParams* params) {
  return WriteChunk(file, kSmoothTag, params);
}
HRESULT ReadSmoothChunk(HANDLE file, SSmoothParams* params) {
  return ReadChunk<kSmoothChunkSize>(file, kSmoothTag, params);
}
