/*
 * Turns a definition file into a list of private fonts and a map from placeholder to glyph.
 * LoadFile opens and measures the file, and Parse hands it to ParseDefFile with the keyword
 * tables, which name the handler for each statement. A font statement stores its font and prepares
 * m_current; the char statements of its block complete m_current and copy it into the map. Lookups
 * then read the two containers. The handlers are static and reach the database through the user
 * pointer.
 */
#include "Lib/user/compiler/EudcDatabase.h"

#include <cstring>

#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LastError.h"
#include "Lib/app/Log.h"
#include "Lib/app/MD5.h"
#include "Lib/app/NumberText.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"

CEudcDatabase g_EudcDatabase;

namespace {

constexpr BYTE kSingleByteFontType = 0;
constexpr BYTE kDoubleByteFontType = 1;

// A refused definition: the message in the log, the statement failing.
HRESULT Refuse(const char* message) {
  LOG_ERROR("%s", message);
  return KP_E_BROKEN_DATA;
}

// The conversion to unsigned lets the handlers test just the upper bound: a value of -1 would
// become 0xFFFFFFFF and fail a test such as id >= 256.
DWORD NumberOf(const SDefToken& token) {
  return static_cast<DWORD>(ParseNumberLiteral(token.text));
}

// Parser errors go to the debugger output, one line each.
void OnParserError(const SourceLocation*, const char* message, void*) {
  OutputDebugStringA(message);
  OutputDebugStringA("\n");
}

// The texts that differ between the two font statements, so that OnFont can serve both.
struct FontMessages {
  const char* badId;
  const char* badMd5;
  const char* duplicate;
};

const FontMessages kSingleByteMessages = {
    "ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。",
    "ExternalSingleByteFont : MD5 の指定が不正です。",
    "ExternalSingleByteFont : 既に同じフォントが定義されています。"};
const FontMessages kDoubleByteMessages = {
    "ExternalDoubleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。",
    "ExternalDoubleByteFont : MD5 の指定が不正です。",
    "ExternalDoubleByteFont : 既に同じフォントが定義されています。"};

const char kPlaceholderTooLong[] = "char : プレースホルダが６４バイトを超えています。";

}  // namespace

// A row gives the keyword, its argument kinds, its handler and the table for a nested block. "snn"
// is a string and two numbers, which the char handlers find in tokens[1] to tokens[3]. The row of
// nulls ends the table, as no count is passed along.
const SDefKeyword CEudcDatabase::kSingleByteFont[] = {
    {"char", "snn", &CEudcDatabase::OnSingleByteChar, nullptr},
    {"$EndBlock", "", &CEudcDatabase::OnEndBlock, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
const SDefKeyword CEudcDatabase::kDoubleByteFont[] = {
    {"char", "snn", &CEudcDatabase::OnDoubleByteChar, nullptr},
    {"$EndBlock", "", &CEudcDatabase::OnEndBlock, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
// The statements allowed outside a block. The last column decides which char handler runs inside:
// the same keyword "char" leads to OnSingleByteChar or OnDoubleByteChar depending on the enclosing
// font.
const SDefKeyword CEudcDatabase::kRoot[] = {
    {"ExternalSingleByteFont", "ns", &CEudcDatabase::OnSingleByteFont, kSingleByteFont},
    {"ExternalDoubleByteFont", "ns", &CEudcDatabase::OnDoubleByteFont, kDoubleByteFont},
    {nullptr, nullptr, nullptr, nullptr}};

// This order also defines equality for the map: "Abc" and "ABC" are neither less than the other,
// so they are the same key and the second one is a duplicate. The comparison uses the user's
// locale.
bool CEudcDatabase::PlaceholderLess::operator()(const std::string& a, const std::string& b) const {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
         CSTR_LESS_THAN;
}

CEudcDatabase::CEudcDatabase() : m_current{} {}

CEudcDatabase::~CEudcDatabase() { Clear(); }

// Pointers returned earlier by FindChar and FindFont are invalid after this.
void CEudcDatabase::Clear() {
  m_chars.clear();
  m_fonts.clear();
}

// Adds to what is already loaded, since Clear is not called here. A second file therefore must not
// repeat a font or placeholder of the first.
HRESULT CEudcDatabase::LoadFile(const char* path, bool compiled) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The error code is taken first, because the later calls could overwrite the thread's last
    // error.
    const HRESULT hr = HResultFromLastError();
    NoteDataFileFailure(path, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                      DisplayPath(path).c_str());
  }
  LARGE_INTEGER size;
  HRESULT hr;
  if (!GetFileSizeEx(file, &size)) {
    LOG_ERROR_HERE();
    hr = LOG_HR(HResultFromLastError());
  } else if (size.QuadPart == 0 || size.QuadPart > 0xFFFFFFFFll) {
    // An empty file is refused as broken data, and so is one above 0xFFFFFFFF bytes, whose size
    // would not fit the DWORD that Parse takes.
    LOG_ERROR_HERE();
    hr = KP_E_BROKEN_DATA;
  } else {
    hr = Parse(file, static_cast<DWORD>(size.QuadPart), compiled);
  }
  CloseHandle(file);
  if (FAILED(hr)) {
    NoteDataFileFailure(path, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                      DisplayPath(path).c_str());
  }
  return hr;
}

HRESULT CEudcDatabase::Parse(HANDLE file, DWORD byteCount, bool compiled) {
  // Passing this as the user pointer is what lets the static handlers cast it back to the
  // database.
  const HRESULT hr = ParseDefFile(file, byteCount, compiled, kRoot, &OnParserError, this);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

const SEudcCharEntry* CEudcDatabase::FindChar(const char* placeholder) const {
  KP_FAIL_IF(!placeholder, nullptr);
  // No entry is longer than 64 bytes; a longer text is never one of them.
  char key[kEudcPlaceholderMax + 1];
  // Looking at no more than 65 bytes is enough to decide: 64 is still a possible key, while 65
  // means too long, and the rest of the text is never read.
  const size_t length = strnlen(placeholder, kEudcPlaceholderMax + 1);
  if (length > kEudcPlaceholderMax) return nullptr;
  std::memcpy(key, placeholder, length);
  key[length] = '\0';
  auto it = m_chars.find(key);
  return it == m_chars.end() ? nullptr : &it->second;
}

// The result points into a vector, so a later AddFont may invalidate it. Entries returned by
// FindChar sit in map nodes and survive further additions.
const SEudcFontRecord* CEudcDatabase::FindFont(BYTE fontType, BYTE fontId) const {
  for (const SEudcFontRecord& font : m_fonts)
    if (font.fontType == fontType && font.fontId == fontId) return &font;
  return nullptr;
}

bool CEudcDatabase::AddFont(const SEudcFontRecord* record) {
  KP_FAIL_IF(!record || FindFont(record->fontType, record->fontId), false);
  m_fonts.push_back(*record);
  return true;
}

// The map stores its own copy, so the caller may reuse the entry. An empty placeholder or one
// already present, ignoring case, is refused and leaves the map unchanged.
bool CEudcDatabase::AddChar(const SEudcCharEntry* entry) {
  if (!entry || entry->placeholder[0] == '\0' ||
      !m_chars
           .emplace(
               std::string(entry->placeholder, strnlen(entry->placeholder, kEudcPlaceholderMax)),
               *entry)
           .second) {
    LOG_ERROR_HERE();
    return false;
  }
  return true;
}

// Shared by both font statements. Type and id together identify a font, so id 5 may exist once as
// a single-byte and once as a double-byte font.
HRESULT CEudcDatabase::OnFont(const DefTokenList& tokens, INT, void* user, BYTE fontType) {
  CEudcDatabase* db = static_cast<CEudcDatabase*>(user);
  const FontMessages& text =
      fontType == kSingleByteFontType ? kSingleByteMessages : kDoubleByteMessages;
  const DWORD id = NumberOf(tokens[1]);
  if (id >= 256) return Refuse(text.badId);
  const char* md5 = tokens[2].text;
  SEudcFontRecord record{};
  if (fontType == kSingleByteFontType) {
    // The limit of 33 tells a correct digest from a longer text without reading all of it: 32
    // passes, and 33 is logged and then refused by the next test.
    const size_t length = strnlen(md5, 33);
    if (length > 32) LOG_HR(E_INVALIDARG);  // the bounded length query fails
    if (length != 32) return Refuse(text.badMd5);
  }
  KP_FAIL_IF_FAILED(Md5FromHexString(record.md5, md5), Refuse(text.badMd5));
  // Starting from an empty entry keeps values of the previous block out of this one. The type and
  // id set here are inherited by the char statements that follow.
  db->m_current = SEudcCharEntry{};
  db->m_current.fontType = fontType;
  db->m_current.fontId = static_cast<BYTE>(id);
  if (db->FindFont(fontType, static_cast<BYTE>(id))) return Refuse(text.duplicate);
  record.fontType = fontType;
  record.fontId = static_cast<BYTE>(id);
  KP_FAIL_IF(!db->AddFont(&record), E_FAIL);
  return S_OK;
}

HRESULT CEudcDatabase::OnSingleByteFont(const DefTokenList& tokens, INT kind, void* user) {
  return OnFont(tokens, kind, user, kSingleByteFontType);
}

HRESULT CEudcDatabase::OnDoubleByteFont(const DefTokenList& tokens, INT kind, void* user) {
  return OnFont(tokens, kind, user, kDoubleByteFontType);
}

HRESULT CEudcDatabase::OnSingleByteChar(const DefTokenList& tokens, INT, void* user) {
  CEudcDatabase* db = static_cast<CEudcDatabase*>(user);
  // Works directly on the block's entry, so fontType and fontId come from the enclosing font
  // statement and only the other fields are overwritten.
  SEudcCharEntry& entry = db->m_current;
  // Copies at most 64 bytes and a terminator, cutting a longer text. The length test below
  // therefore measures the original token: 65 bytes are refused there, although the cut copy would
  // fit.
  lstrcpynA(entry.placeholder, tokens[1].text, sizeof entry.placeholder);
  entry.textPlaceholder = NumberOf(tokens[2]);
  entry.charCode = NumberOf(tokens[3]);
  if (entry.placeholder[0] == '\0')
    return Refuse("char : スクリプトプレースホルダに空の文字列は指定できません。");
  if (std::strlen(tokens[1].text) > kEudcPlaceholderMax) return Refuse(kPlaceholderTooLong);
  if (entry.textPlaceholder >= 0x10000)
    return Refuse("char : テキストプレースホルダが２バイトの範囲を超えています。");
  if (entry.charCode >= 256) return Refuse("char : 文字コードが１バイトの範囲を超えています。");
  // Checked before AddChar so that a duplicate gets its own message in the log.
  if (db->FindChar(entry.placeholder))
    return Refuse("char : スクリプトプレースホルダが重複しています。");
  KP_FAIL_IF(!db->AddChar(&entry), E_FAIL);
  return S_OK;
}

// Takes the glyph code from tokens[2], where the single-byte form has the text placeholder, and
// does not read tokens[3]. textPlaceholder stays 0 from the reset in OnFont.
HRESULT CEudcDatabase::OnDoubleByteChar(const DefTokenList& tokens, INT, void* user) {
  CEudcDatabase* db = static_cast<CEudcDatabase*>(user);
  SEudcCharEntry& entry = db->m_current;
  lstrcpynA(entry.placeholder, tokens[1].text, sizeof entry.placeholder);
  entry.charCode = NumberOf(tokens[2]);
  if (entry.placeholder[0] == '\0')
    return Refuse("char : プレースホルダに空の文字列は指定できません。");
  if (std::strlen(tokens[1].text) > kEudcPlaceholderMax) return Refuse(kPlaceholderTooLong);
  if (entry.charCode >= 0x10000) return Refuse("char : 文字コードが２バイトの範囲を超えています。");
  if (db->FindChar(entry.placeholder)) return Refuse("char : プレースホルダが重複しています。");
  KP_FAIL_IF(!db->AddChar(&entry), E_FAIL);
  return S_OK;
}

// There is nothing to finish here, because the char statements have already stored their entries
// one by one.
HRESULT CEudcDatabase::OnEndBlock(const DefTokenList&, INT, void*) { return S_OK; }
