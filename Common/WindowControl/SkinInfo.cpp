/*
 * Holds the data of a skin as plain values that setters check and copy in and getters copy out. A
 * skin owns two windows, for the message and the name, and each window keeps its layers by value
 * in one vector, so the order of the AddLayer calls is the layer order. Copying goes member by
 * member, from CSkinInfo::Copy down into CWindowSkinInfo::Copy, and the first failure ends it.
 * ResolveSkinAnchor stands apart and turns a stored anchor into a coordinate.
 */
#include "Common/WindowControl/SkinInfo.h"

#include <cstring>
#include <new>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvWindow {

namespace {

// The fields not set here are zero, so lineHeight starts at 0 and not at the -1 that selects the
// default.
SSkinText DefaultText() {
  SSkinText text{};
  text.textFontSize = 1;
  text.rubyFontSize = 1;
  return text;
}

}  // namespace

// On the span 100 to 301 with offset 5, Begin gives 105, Center gives 100 + 201 / 2 + 5 = 205 (the
// half is cut off) and End gives 306. A negative offset on End moves inwards.
INT ResolveSkinAnchor(INT begin, INT end, const SSkinAnchor& anchor) {
  switch (anchor.origin) {
    case kSkinAnchorBegin: return begin + anchor.offset;
    case kSkinAnchorCenter: return begin + (end - begin) / 2 + anchor.offset;
    case kSkinAnchorEnd: return end + anchor.offset;
    default: LOG_ERROR_HERE(); return begin + anchor.offset;
  }
}

// --- CWindowSkinInfo ----------------------------------------------------------

CWindowSkinInfo::CWindowSkinInfo()
    : m_max{0, 0}, m_min{0, 0}, m_default{0, 0}, m_text(DefaultText()) {}

CWindowSkinInfo::~CWindowSkinInfo() { ClearLayers(); }

HRESULT CWindowSkinInfo::SetMinSize(const SIZE* size) {
  m_min = size ? *size : SIZE{-1, -1};
  return S_OK;
}

HRESULT CWindowSkinInfo::SetMaxSize(const SIZE* size) {
  m_max = size ? *size : SIZE{-1, -1};
  return S_OK;
}

HRESULT CWindowSkinInfo::SetDefaultSize(const SIZE* size) {
  if (size == nullptr) {
    m_default = SIZE{100, 100};
    return S_OK;
  }
  // The check comes before the store, so a refused size leaves the old one in place; zero is
  // accepted.
  KP_FAIL_IF(size->cx < 0 || size->cy < 0, E_INVALIDARG);
  m_default = *size;
  return S_OK;
}

HRESULT CWindowSkinInfo::GetDefaultSize(SIZE* size) const {
  KP_FAIL_IF(size == nullptr, E_INVALIDARG);
  *size = m_default;
  return S_OK;
}

HRESULT CWindowSkinInfo::SetText(const SSkinText* text) {
  KP_FAIL_IF(text == nullptr, E_INVALIDARG);
  m_text = *text;
  return S_OK;
}

HRESULT CWindowSkinInfo::GetText(SSkinText* text) const {
  KP_FAIL_IF(text == nullptr, E_INVALIDARG);
  *text = m_text;
  return S_OK;
}

// The kind field alone decides the downcast, so it must match the real type of the record; a wrong
// kind would read the memory as another struct.
HRESULT CWindowSkinInfo::AddLayer(const SSkinLayer* layer) {
  KP_FAIL_IF(layer == nullptr, E_INVALIDARG);
  try {
    switch (layer->kind) {
      case kSkinLayerVariable:
        m_layers.emplace_back(*static_cast<const SSkinVariableLayer*>(layer));
        return S_OK;
      case kSkinLayerFixed:
        m_layers.emplace_back(*static_cast<const SSkinFixedLayer*>(layer));
        return S_OK;
      default: LOG_ERROR_HERE(); return E_INVALIDARG;
    }
  } catch (const std::bad_alloc&) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
}

void CWindowSkinInfo::ClearLayers() { m_layers.clear(); }

// The pointer leads into the vector itself, so it holds only until the next AddLayer, ClearLayers
// or Copy on this window.
const SSkinLayer* CWindowSkinInfo::GetLayer(DWORD index) const {
  if (index >= m_layers.size()) return nullptr;
  return std::visit([](const auto& record) -> const SSkinLayer* { return &record; },
                    m_layers[index]);
}

// The source must be another object, because the own layers are cleared before the source's are
// read. When memory runs out, the sizes and text are already the new ones and the layers are
// empty.
HRESULT CWindowSkinInfo::Copy(const CWindowSkinInfo& source) {
  ClearLayers();
  m_max = source.m_max;
  m_min = source.m_min;
  m_default = source.m_default;
  m_text = source.m_text;
  try {
    m_layers = source.m_layers;
  } catch (const std::bad_alloc&) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// --- CSkinInfo -----------------------------------------------------------------

CSkinInfo::CSkinInfo()
    : m_imageSet{},
      m_nameX{},
      m_nameY{},
      m_nameLeftMargin(0),
      m_nameRightMargin(0),
      m_nameWidthMin(0),
      m_nameWidthMax(0),
      m_nameHeight(0),
      m_waitIcons{},
      m_hiddenWaitIcons{},
      m_options(0) {}

CSkinInfo::~CSkinInfo() = default;

HRESULT CSkinInfo::SetImageSetName(const char* name) {
  // strnlen stops after 261 characters: a name of 260 still fits the buffer with its terminator,
  // one of 261 is refused.
  KP_FAIL_IF(name == nullptr || strnlen(name, kSkinNameMax + 1) > kSkinNameMax, E_INVALIDARG);
  std::strcpy(m_imageSet, name);
  return S_OK;
}

HRESULT CSkinInfo::GetNameWindowPosition(SSkinAnchor* x, SSkinAnchor* y) const {
  KP_FAIL_IF(x == nullptr && y == nullptr, E_INVALIDARG);
  if (x) *x = m_nameX;
  if (y) *y = m_nameY;
  return S_OK;
}

HRESULT CSkinInfo::SetNameWindowPosition(const SSkinAnchor* x, const SSkinAnchor* y) {
  // The cast turns a negative origin into a huge number, so one comparison covers both ends of
  // 0..2. Both anchors are checked before either is stored.
  KP_FAIL_IF((x == nullptr && y == nullptr) || (x && static_cast<DWORD>(x->origin) > 2) ||
                 (y && static_cast<DWORD>(y->origin) > 2),
             E_INVALIDARG);
  if (x) m_nameX = *x;
  if (y) m_nameY = *y;
  return S_OK;
}

HRESULT CSkinInfo::GetWaitIcon(bool hidden, DWORD mode, SSkinWaitIcon* out) const {
  KP_FAIL_IF(mode >= kSkinWaitModeCount || out == nullptr, E_INVALIDARG);
  *out = hidden ? m_hiddenWaitIcons[mode] : m_waitIcons[mode];
  return S_OK;
}

HRESULT CSkinInfo::SetWaitIcon(bool hidden, DWORD mode, const SSkinWaitIcon* icon) {
  KP_FAIL_IF(mode >= kSkinWaitModeCount || icon == nullptr || icon->blend < 0 || icon->blend > 9 ||
                 icon->opacity < 0 || icon->opacity > 1 || icon->width < 0 || icon->height < 0 ||
                 icon->frameCount == 0 || icon->interval == 0,
             E_INVALIDARG);
  (hidden ? m_hiddenWaitIcons : m_waitIcons)[mode] = *icon;
  return S_OK;
}

HRESULT CSkinInfo::Copy(const CSkinInfo& source) {
  std::memcpy(m_imageSet, source.m_imageSet, sizeof m_imageSet);
  // If this fails, the picture-set name is already replaced while the remaining members keep their
  // old values.
  KP_RETURN_IF_FAILED(m_message.Copy(source.m_message));
  KP_RETURN_IF_FAILED(m_name.Copy(source.m_name));
  m_nameX = source.m_nameX;
  m_nameY = source.m_nameY;
  m_nameLeftMargin = source.m_nameLeftMargin;
  m_nameRightMargin = source.m_nameRightMargin;
  m_nameWidthMin = source.m_nameWidthMin;
  m_nameWidthMax = source.m_nameWidthMax;
  m_nameHeight = source.m_nameHeight;
  std::memcpy(m_waitIcons, source.m_waitIcons, sizeof m_waitIcons);
  std::memcpy(m_hiddenWaitIcons, source.m_hiddenWaitIcons, sizeof m_hiddenWaitIcons);
  m_options = source.m_options;
  return S_OK;
}

}  // namespace AdvWindow
