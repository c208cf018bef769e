/*
 * Moves the settings between the caller's record and the working record. LoadRecord runs before
 * the lists are built, and StoreRecord copies back the fields the player can change once a result
 * is known. Both go through param.displayMode without a check, so it must point to a valid mode.
 */
#include <cstdio>

#include "TpxBootCfg/TpxBootCfgParam.h"
#include "win32/Win32Text.h"

namespace tpxbootcfg {

void FormatCaption(SBootCfgProcessParam* record, LPCSTR title) {
  char* text = record->captionText;
  const int length = std::snprintf(text, kCaptionSize, "起動設定／%s", title);
  // snprintf returns the length the full text would have had, so 1024 or more means the text was
  // cut to 1023 bytes.
  if (length >= int(kCaptionSize)) {
    // The cut may have split a double-byte character: drop its lone lead byte.
    size_t end = 0;
    // Walks from the start because a trail byte can have the same value as a lead byte. If a lead
    // byte sits at 1022 with the terminator after it, end stays at 1022 and that byte is
    // overwritten.
    for (size_t i = 0; text[i];) {
      const size_t step = IsDBCSLeadByte(BYTE(text[i])) ? 2 : 1;
      if (step == 2 && !text[i + 1]) break;
      i += step;
      end = i;
    }
    text[end] = '\0';
  }
  record->caption = text;
}

void LoadRecord(SBootCfgProcessParam* record, const SBootCfgDlgParam& param) {
  // Cleared first, so a caption from an earlier load does not remain when there is no title.
  record->caption = nullptr;
  if (param.title) FormatCaption(record, param.title);
  record->errorCallback = param.errorCallback;
  record->settingCallback = param.settingCallback;
  record->settingArgument = param.settingArgument;
  // No option list exists yet; BuildOptionList sets the real position.
  record->tnlIndex = -1;
  record->bitmap = param.bitmap;
  record->offeredOptions = param.offeredOptions;
  record->windowed = param.windowed;
  record->adapter = param.adapter;
  record->deviceType = param.deviceType;
  record->displayFormat = param.displayMode->Format;
  record->width = param.displayMode->Width;
  record->height = param.displayMode->Height;
  record->refreshRate = param.displayMode->RefreshRate;
  record->textureFormat = param.textureFormat;
  record->textureFilter = param.textureFilter;
  record->flags = param.flags;
  record->minWidth = param.minWidth;
  record->minHeight = param.minHeight;
  record->firstWidth = param.firstWidth;
  record->firstHeight = param.firstHeight;
  record->secondWidth = param.secondWidth;
  record->secondHeight = param.secondHeight;
}

void StoreRecord(const SBootCfgProcessParam& record, INT result, SBootCfgDlgParam* param) {
  // Leaving early keeps the caller's previous settings intact after a failure or a quit.
  if (result < 0 || result == BOOTCFG_RESULT_QUIT) return;
  param->windowed = record.windowed;
  param->adapter = record.adapter;
  param->deviceType = record.deviceType;
  param->displayMode->Format = record.displayFormat;
  param->textureFilter = record.textureFilter;
  param->displayMode->Width = record.width;
  param->displayMode->Height = record.height;
  param->displayMode->RefreshRate = record.refreshRate;
  param->textureFormat = record.textureFormat;
  param->flags = record.flags;
}

}  // namespace tpxbootcfg
