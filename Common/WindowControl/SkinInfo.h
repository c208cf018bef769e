// One window skin in memory: the picture-set name, the message window and the
// name window (sizes, text settings and a stack of layers each), the name
// window's placement and size rules, the click-wait icons of the seven wait
// modes (window open and window hidden) and the option flags. The skin
// definition file fills these objects once; windows then read them.
#pragma once

#include <variant>
#include <vector>

#include "win32/Win32Types.h"

namespace AdvWindow {

constexpr DWORD kSkinNameMax = 260;  // characters of a skin or picture-set name
constexpr DWORD kSkinStatusCount = 8;
constexpr DWORD kSkinWaitModeCount = 7;
constexpr DWORD kSkinPartCount = 9;

// Origins of an anchor.
enum : INT { kSkinAnchorBegin = 0, kSkinAnchorCenter = 1, kSkinAnchorEnd = 2 };
// Layer kinds.
enum : INT { kSkinLayerVariable = 0, kSkinLayerFixed = 1 };
// Opacity sources.
enum : INT { kSkinOpacityBase = 0, kSkinOpacityFrame = 1 };
// Option flags of a skin.
enum : DWORD { kSkinNameExist = 1, kSkinFaceExist = 2 };
// Option flags of a wait icon: reference, then horizontal and vertical placement.
enum : INT {
  kWaitIconScreen = 0,
  kWaitIconWindow = 1,
  kWaitIconTextEnd = 2,
  kWaitIconHLeft = 0,
  kWaitIconHCenter = 256,
  kWaitIconHRight = 512,
  kWaitIconVTop = 0,
  kWaitIconVCenter = 16,
  kWaitIconVBottom = 32,
};

// A point on a span: Begin + offset, Center + offset or End + offset.
struct SSkinAnchor {
  INT origin;
  INT offset;
};

struct SSkinPoint {
  INT x;
  INT y;
};

struct SSkinText {
  INT marginLeft;
  INT marginTop;
  INT marginRight;
  INT marginBottom;
  INT fontFace;  // 0 Gothic, 2 Mincho
  SHORT textFontSize;
  SHORT textFontWeight;
  SHORT rubyFontSize;
  SHORT rubyFontWeight;
  SHORT lineSpace;
  SHORT lineHeight;  // -1 selects the default
  SHORT charSpace;
  SHORT charAlign;  // 56 Start, 57 Center, 58 End, 59 Distribute
};

struct SSkinPart {
  INT x;
  INT y;
  DWORD flags;  // sizing flags of a frame part
};

// The common head of the layer records.
struct SSkinLayer {
  INT kind;
};

// Kind 0: a resizable frame.
struct SSkinVariableLayer : SSkinLayer {
  SSkinAnchor left, top, right, bottom;
  INT maxWidth, maxHeight;  // -1 when not given
  INT minWidth, minHeight;
  INT opacity;  // kSkinOpacity*
  INT blend;    // 0 Normal, 1 Add, 2 Sub, 3 Multi
  INT image;    // picture index in the skin's picture set
  SSkinPoint status[kSkinStatusCount];
  INT frameLeft, frameRight, frameTop, frameBottom, frameCenterWidth, frameCenterHeight;
  SSkinPart parts[kSkinPartCount];
};

// Kind 1: one picture of fixed size.
struct SSkinFixedLayer : SSkinLayer {
  SSkinAnchor x, y;
  INT opacity;
  INT blend;
  SSkinPoint status[kSkinStatusCount];
  INT image;
  INT sourceX, sourceY, width, height;
};

struct SSkinWaitIcon {
  INT options;  // kWaitIcon* flags
  SSkinAnchor x, y;
  INT opacity;
  INT blend;
  INT image;
  INT sourceX, sourceY, width, height;
  WORD frameCount;
  WORD interval;  // milliseconds per frame
  INT nextCellX, nextCellY;
};

// The coordinate of an anchor on the span [begin, end]; another origin logs
// "error" and counts as Begin.
INT ResolveSkinAnchor(INT begin, INT end, const SSkinAnchor& anchor);

// One window of a skin: sizes, layers (in drawing order) and text settings.
class CWindowSkinInfo {
 public:
  CWindowSkinInfo();
  virtual ~CWindowSkinInfo();
  CWindowSkinInfo(const CWindowSkinInfo&) = delete;
  CWindowSkinInfo& operator=(const CWindowSkinInfo&) = delete;

  // A null pointer stores (-1, -1).
  HRESULT SetMinSize(const SIZE* size);
  HRESULT SetMaxSize(const SIZE* size);
  // A null pointer stores 100 x 100; a negative value is refused.
  HRESULT SetDefaultSize(const SIZE* size);
  HRESULT GetDefaultSize(SIZE* size) const;
  SIZE GetMinSize() const { return m_min; }
  SIZE GetMaxSize() const { return m_max; }
  HRESULT SetText(const SSkinText* text);
  HRESULT GetText(SSkinText* text) const;
  const SSkinText& Text() const { return m_text; }

  // Appends a copy of a variable or fixed layer record.
  HRESULT AddLayer(const SSkinLayer* layer);
  void ClearLayers();
  DWORD GetLayerCount() const { return static_cast<DWORD>(m_layers.size()); }
  // The record at an index (null past the end).
  const SSkinLayer* GetLayer(DWORD index) const;

  // Deep copy of the sizes, the text settings and every layer.
  HRESULT Copy(const CWindowSkinInfo& source);

 private:
  typedef std::variant<SSkinVariableLayer, SSkinFixedLayer> LayerRecord;
  SIZE m_max;
  SIZE m_min;
  SIZE m_default;
  std::vector<LayerRecord> m_layers;
  SSkinText m_text;
};

class CSkinInfo {
 public:
  CSkinInfo();
  virtual ~CSkinInfo();
  CSkinInfo(const CSkinInfo&) = delete;
  CSkinInfo& operator=(const CSkinInfo&) = delete;

  CWindowSkinInfo* GetMessageWindow() { return &m_message; }
  CWindowSkinInfo* GetNameWindow() { return &m_name; }
  const CWindowSkinInfo* GetMessageWindow() const { return &m_message; }
  const CWindowSkinInfo* GetNameWindow() const { return &m_name; }

  const char* GetImageSetName() const { return m_imageSet; }
  HRESULT SetImageSetName(const char* name);

  HRESULT GetNameWindowPosition(SSkinAnchor* x, SSkinAnchor* y) const;
  HRESULT SetNameWindowPosition(const SSkinAnchor* x, const SSkinAnchor* y);
  INT GetNameLeftMargin() const { return m_nameLeftMargin; }
  INT GetNameRightMargin() const { return m_nameRightMargin; }
  INT GetNameWidthMin() const { return m_nameWidthMin; }
  INT GetNameWidthMax() const { return m_nameWidthMax; }
  INT GetNameHeight() const { return m_nameHeight; }
  HRESULT SetNameLeftMargin(INT value) {
    m_nameLeftMargin = value;
    return S_OK;
  }
  HRESULT SetNameRightMargin(INT value) {
    m_nameRightMargin = value;
    return S_OK;
  }
  HRESULT SetNameWidthMin(INT value) {
    m_nameWidthMin = value;
    return S_OK;
  }
  HRESULT SetNameWidthMax(INT value) {
    m_nameWidthMax = value;
    return S_OK;
  }
  HRESULT SetNameHeight(INT value) {
    m_nameHeight = value;
    return S_OK;
  }

  const SSkinWaitIcon* GetWaitIcons() const { return m_waitIcons; }
  const SSkinWaitIcon* GetHiddenWaitIcons() const { return m_hiddenWaitIcons; }
  // hidden selects the table of the closed window; mode 0..6.
  HRESULT GetWaitIcon(bool hidden, DWORD mode, SSkinWaitIcon* out) const;
  HRESULT SetWaitIcon(bool hidden, DWORD mode, const SSkinWaitIcon* icon);

  DWORD GetOptions() const { return m_options; }
  HRESULT SetOptions(DWORD flags) {
    m_options = flags;
    return S_OK;
  }

  HRESULT Copy(const CSkinInfo& source);

 private:
  char m_imageSet[kSkinNameMax + 1];
  CWindowSkinInfo m_message;
  CWindowSkinInfo m_name;
  SSkinAnchor m_nameX;
  SSkinAnchor m_nameY;
  INT m_nameLeftMargin;
  INT m_nameRightMargin;
  INT m_nameWidthMin;
  INT m_nameWidthMax;
  INT m_nameHeight;
  SSkinWaitIcon m_waitIcons[kSkinWaitModeCount];
  SSkinWaitIcon m_hiddenWaitIcons[kSkinWaitModeCount];
  DWORD m_options;
};

}  // namespace AdvWindow
