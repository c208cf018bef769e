#include "Common/TextControl/FontTable.h"

#include <cstring>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/TextControl/GlyphCache.h"
#include "Common/TextControl/PrivateFontNames.h"
#include "Common/TextControl/UserDefinedChars.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/MD5.h"
#include "Lib/user/compiler/EudcDatabase.h"
#include "win32/Win32Error.h"
#include "win32/Win32Text.h"

CFontTable g_FontTable;

// The system faces' names are CP932 bytes, as the font calls take them,
// written out so that they do not depend on the compiler's execution
// character set: "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝".
const SFontTableRow kBuiltInFontTable[] = {
    {FACE_GOTHIC, "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E", "", SHIFTJIS_CHARSET,
     FIXED_PITCH},
    {FACE_PGOTHIC, "\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", "",
     SHIFTJIS_CHARSET, VARIABLE_PITCH},
    {FACE_MINCHO, "\x82\x6C\x82\x72 \x96\xBE\x92\xA9", "", SHIFTJIS_CHARSET, FIXED_PITCH},
    {FACE_PMINCHO, "\x82\x6C\x82\x72 \x82\x6F\x96\xBE\x92\xA9", "", SHIFTJIS_CHARSET,
     VARIABLE_PITCH},
    {FACE_PRIVATE_SINGLE_BYTE, {}, {}, DEFAULT_CHARSET, VARIABLE_PITCH},
    {FACE_PRIVATE_DOUBLE_BYTE, {}, {}, DEFAULT_CHARSET, DEFAULT_PITCH},
    {FACE_TABLE_END, "", "", 0, 0},
};

namespace {

constexpr HRESULT kAlreadyRegistered = MAKE_HRESULT_VALUE(0x80071392);
constexpr DWORD kMd5Piece = 1024;

bool IsFileFont(DWORD id) { return id > 0xFFFFFF; }

// The built-in row with the private fonts' names filled in.
SFontTableRow BuiltInRow(const SFontTableRow& row) {
  SFontTableRow out = row;
  if (row.id == FACE_PRIVATE_SINGLE_BYTE) {
    lstrcpynA(out.face, kPrivateFontFace1, sizeof out.face);
    lstrcpynA(out.file, kPrivateFontFile1, sizeof out.file);
  } else if (row.id == FACE_PRIVATE_DOUBLE_BYTE) {
    lstrcpynA(out.face, kPrivateFontFace2, sizeof out.face);
    lstrcpynA(out.file, kPrivateFontFile2, sizeof out.file);
  }
  return out;
}

HFONT CreateRowFont(const SFontTableRow& row, const char* face, int height, int weight) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, row.charSet, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, row.pitchAndFamily, face);
}

// The face GDI selects for the row (at most 31 bytes); 0x80040202 (logged)
// when it cannot be read.
HRESULT SelectedFace(const SFontTableRow& row, char* selected) {
  const HDC dc = GetDC(nullptr);
  if (!dc) {
    LOG_HR(HResultFromLastError());
    return KP_E_NOT_READY_THREAD;
  }
  HRESULT hr = S_OK;
  const HFONT font = CreateRowFont(row, row.face, 10, FW_DONTCARE);
  if (!font) {
    LOG_HR(HResultFromLastError());
    hr = KP_E_NOT_READY_THREAD;
  } else {
    const HGDIOBJ previous = SelectObject(dc, font);
    if (GetTextFaceA(dc, 32, selected) == 0) {
      LOG_HR(HResultFromLastError());
      hr = KP_E_NOT_READY_THREAD;
    }
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  ReleaseDC(nullptr, dc);
  return hr;
}

}  // namespace

// The glyph cache is another global and may be gone at exit: only the fonts
// this table added are given back here.
CFontTable::~CFontTable() { RemoveRows(); }

HRESULT CFontTable::RegisterFont(const SFontTableRow* row, const BYTE* digest) {
  if (!row || (row->id >> 24) >= 3) return LOG_HR(E_INVALIDARG);
  KP_FAIL_IF(m_rows.count(row->id), kAlreadyRegistered);
  // A font file added may change what the faces of the kept glyphs resolve to.
  g_GlyphCache.Clear();
  const bool fileFont = IsFileFont(row->id);
  if (fileFont) {
    HRESULT verified = VerifyFontFile(row->file, digest);
    if (SUCCEEDED(verified) && AddFontResourceExA(row->file, FR_PRIVATE, nullptr) < 1) {
      LOG_ERROR("error : code=%u", static_cast<unsigned>(GetLastError()));
      verified = KP_E_NOT_READY_THREAD;
    }
    if (FAILED(verified)) {
      // The font file that failed is named where the failure is reported.
      NoteDataFileFailure(row->file, verified);
      return LogHResult(verified, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                        DisplayPath(row->file).c_str());
    }
  }
  char selected[32] = {};
  HRESULT hr = SelectedFace(*row, selected);
  if (SUCCEEDED(hr) && std::strcmp(selected, row->face) != 0) {
    LOG_INFO("異なるフォントが選択されました\nid=0x%08x\nrequest=\"%s\"\nresult =\"%s\"",
             static_cast<unsigned>(row->id), row->face, selected);
    if (fileFont) {
      LOG_ERROR_HERE();
      hr = KP_E_NOT_READY_THREAD;
    } else {
      LOG_WARNING("標準フォントは代替フォントを使用します。");
    }
  }
  if (SUCCEEDED(hr) && !m_rows.emplace(row->id, *row).second) {
    LOG_ERROR_HERE();
    hr = E_FAIL;
  }
  if (FAILED(hr) && fileFont) RemoveFontResourceA(row->file);
  return hr;
}

const SFontTableRow* CFontTable::Find(DWORD id) const {
  auto it = m_rows.find(id);
  return it == m_rows.end() ? nullptr : &it->second;
}

void CFontTable::RemoveRows() {
  for (const auto& [id, row] : m_rows)
    if (IsFileFont(id)) RemoveFontResourceA(row.file);
  m_rows.clear();
}

void CFontTable::Clear() {
  RemoveRows();
  g_GlyphCache.Clear();
}

HRESULT RegisterFontTable(const char* folder) {
  g_FontTable.Clear();
  HRESULT result = S_OK;
  for (const SFontTableRow* entry = kBuiltInFontTable; entry->id != FACE_TABLE_END; ++entry) {
    SFontTableRow row = BuiltInRow(*entry);
    const DWORD kind = row.id >> 24;
    if (kind > 2) {
      // A row of an unknown kind is skipped; the others still register.
      LOG_ERROR_HERE();
      result = KP_E_NOT_READY_THREAD;
      continue;
    }
    const BYTE* digest = nullptr;
    if (IsFileFont(row.id)) {
      const SEudcFontRecord* record =
          g_EudcDatabase.FindFont(static_cast<BYTE>(kind - 1), static_cast<BYTE>(row.id & 0xFF));
      if (!record) {
        // No digest to check the file against: the font is skipped, and the
        // definitions that lack it are named.
        NoteDataFileFailure(GetUserDefinedCharsPath(), KP_E_NOT_READY_THREAD);
        LOG_ERROR("error : no record of font 0x%08x in \"%s\"", static_cast<unsigned>(row.id),
                  DisplayPath(GetUserDefinedCharsPath()).c_str());
        result = KP_E_NOT_READY_THREAD;
        continue;
      }
      digest = record->md5;
      char name[sizeof row.file];
      lstrcpynA(name, row.file, sizeof name);
      KP_RETURN_IF_FAILED(
          StringCchPrintfA(row.file, sizeof row.file, "%s%s", folder ? folder : "", name));
    }
    const HRESULT hr = g_FontTable.RegisterFont(&row, digest);
    if (FAILED(hr)) {
      LOG_HR(hr);
      LOG_ERROR("フォントの登録に失敗 : id=0x%08x, face=\"%s\", code=0x%08x",
                static_cast<unsigned>(row.id), row.face, static_cast<unsigned>(hr));
      if (hr != KP_E_NOT_READY_THREAD) return hr;
      result = hr;
    }
  }
  return result;
}

void ReleaseFontTable() { g_FontTable.Clear(); }

HFONT GetFont(DWORD faceId, int height, bool vertical, int weight) {
  const SFontTableRow* row = g_FontTable.Find(faceId);
  KP_FAIL_IF_MSG(!row, nullptr, "not found : face=0x%08x", static_cast<unsigned>(faceId));
  char face[sizeof row->face + 1];
  StringCchPrintfA(face, sizeof face, "%s%s", vertical ? "@" : "", row->face);
  const HFONT font = CreateRowFont(*row, face, height, weight);
  if (!font)
    LOG_ERROR("font create failed : face=0x%08x, v=%s", static_cast<unsigned>(faceId),
              YesNoText(vertical));
  return font;
}

HRESULT VerifyFontFile(const char* path, const BYTE* digest) {
  if (!path || !digest) return LOG_HR(E_INVALIDARG);
  CRWFile file;
  KP_RETURN_IF_FAILED(file.Open(path, true, false, false));
  ULONGLONG size = 0;
  KP_RETURN_IF_FAILED(file.GetSize64(&size));
  CMD5 md5;
  md5.Init();
  BYTE piece[kMd5Piece];
  for (ULONGLONG done = 0; done < size;) {
    const DWORD n = static_cast<DWORD>(size - done < kMd5Piece ? size - done : kMd5Piece);
    KP_RETURN_IF_FAILED(file.Read(piece, n));
    md5.Update(piece, n);
    done += n;
  }
  BYTE actual[16];
  KP_FAIL_IF(!md5.GetDigest(actual), E_FAIL);
  return std::memcmp(actual, digest, sizeof actual) == 0 ? S_OK : KP_E_BROKEN_DATA;
}
