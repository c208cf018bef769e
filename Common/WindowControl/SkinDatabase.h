// The skins of the message and name windows, read from the definition file
// "skin" (text or compiled form) through a keyword tree, kept by name with the
// list of the picture sets they use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/WindowControl/SkinInfo.h"
#include "Lib/user/DefFile.h"
#include "win32/Win32Types.h"

namespace AdvWindow {

// A {word, value} row of a word table; a null word ends the table.
struct SSkinWord {
  const char* word;
  INT value;
};

// The value of the exact word in the table, or the fallback when the word or
// the table is null or the word is absent.
INT LookupSkinWord(const char* word, const SSkinWord* table, INT fallback);

class CSkinDatabase {
 public:
  // A skin with its name.
  class CSkinData : public CSkinInfo {
   public:
    // A copy of the database's default skin with an empty name.
    explicit CSkinData(const CSkinInfo& defaults);
    // A copy of another skin with its name; throws std::runtime_error
    // ("copy faild") when the copy fails.
    CSkinData(const CSkinData& other);
    const char* GetName() const { return m_name; }
    void SetName(const char* name);

   private:
    char m_name[kSkinNameMax + 1];
  };

  CSkinDatabase();
  ~CSkinDatabase();
  CSkinDatabase(const CSkinDatabase&) = delete;
  CSkinDatabase& operator=(const CSkinDatabase&) = delete;

  // Clears the database and reads byteCount bytes of a definition file from
  // the handle's position. A failure leaves the skins read before the failing
  // statement.
  HRESULT Load(HANDLE file, DWORD byteCount, bool compiled);
  void Clear();

  // Exact, case-sensitive; -1 when absent.
  INT FindSkin(const char* name, CSkinData** out = nullptr) const;
  // Null ("error") for a null, too long or already used name.
  CSkinData* AddSkin(const char* name, INT* index = nullptr);
  DWORD GetSkinCount() const { return static_cast<DWORD>(m_skins.size()); }
  CSkinData* GetSkin(DWORD index) const;

  // Picture sets compare without letter case.
  INT RegisterImageSet(const char* name);
  INT FindImageSet(const char* name) const;
  const char* GetImageSetName(DWORD index) const;
  DWORD GetImageSetCount() const { return static_cast<DWORD>(m_imageSets.size()); }

  const CSkinInfo& GetDefaultSkin() const { return m_default; }

 private:
  struct SParseState;
  static const SDefKeyword kRoot[];

  std::vector<std::unique_ptr<CSkinData>> m_skins;
  std::vector<std::string> m_imageSets;
  CSkinInfo m_default;
  std::unique_ptr<SParseState> m_parse;

  friend struct SkinParse;
};

}  // namespace AdvWindow
