// The slot thumbnails: the captured screen scaled down by box averaging, with
// a coarse block mosaic wherever the captured frame showed a mosaic disc, so
// that what was hidden on screen stays hidden in the thumbnail. Software only,
// on locked system-memory surfaces of 16- and 32-bit formats described by
// their channel masks; main thread.
#pragma once

#include "Common/DirectGraphics/Surface.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "win32/Win32Types.h"

// Creates target (width x height, back-buffer format, black), downscales the
// source into it by f = max(source width div width, source height div height)
// and pixelates the mosaic discs of the list (null or empty: none) with
// square blocks of blockSize. A source smaller than the thumbnail (f = 0)
// gives E_INVALIDARG. When the mosaic cannot be made, the thumbnail is left
// black (logged) rather than showing what the mosaic hid.
HRESULT MakeThumbnail(CSSurface* target, UINT width, UINT height, CSSurface* source,
                      const CEsMosaicArea* areas, UINT blockSize);

// The mosaic blocks of the save screen's two thumbnails (512 x 288 and
// 128 x 72, the slot file's sizes).
constexpr UINT kSaveLargeMosaicBlock = 10;
constexpr UINT kSaveSmallMosaicBlock = 6;

// Both thumbnails of a save: the pictures of MakeThumbnail (large, 512, 288,
// source, areas, 10) followed by MakeThumbnail (small, 128, 72, source,
// areas, 6), the captured screen being read once when its channels are
// whole bytes and the small factor is a multiple of the large one (the
// usual 1024 x 576 screen: 2 and 8).
HRESULT MakeSaveThumbnails(CSSurface* large, CSSurface* small, CSSurface* source,
                           const CEsMosaicArea* areas);

// Each target pixel (x, y) below (source size div f) becomes the average of
// the f x f source block at (x f, y f), red, green and blue brought to 8 bits;
// other bits 0. f = 0 or a target smaller than that: E_INVALIDARG; a format
// without a known layout: E_FAIL.
HRESULT DownscaleBox(CSSurface* target, CSSurface* source, UINT factor);
// Clears the plane, then sets 255 in the disc of every centre-form area
// (centre values 0 and 1, radius value 2), each divided by f; other kinds are
// left out. Null arguments or f = 0: E_INVALIDARG.
HRESULT FillMosaicMask(CAlphaSurface* plane, const CEsMosaicArea* areas, UINT factor);
// Every whole block of the rectangle (null: the whole surface) becomes its
// average colour with the alpha bits set; the strips at the right and bottom
// narrower than a block keep their pixels. A block size of 0 or above 255:
// E_INVALIDARG; an empty rectangle: E_FAIL.
HRESULT PixelateBlocks(CSSurface* surface, const RECT* rect, UINT blockWidth, UINT blockHeight);
// target = mosaic x a + target x (255 - a), a = plane x mosaic alpha / 255,
// channel by channel at 0..255; the target's alpha bits 0. Null arguments or
// one surface twice: E_INVALIDARG.
HRESULT BlendByMask(CSSurface* target, CSSurface* mosaic, const CAlphaSurface* plane);
