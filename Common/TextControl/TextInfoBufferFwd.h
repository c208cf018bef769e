// The text attribute buffers by name, for headers that only pass them on
// (TextInfoBuffer.h and the kinds' headers define them).
#pragma once

template <class Traits>
class CTextInfoBuffer;

struct STextFontTraits;
struct STextRubyTraits;
struct STextHyperlinkTraits;
struct STextIndentTraits;
struct STextCharColourTraits;

using CTextFontInfoBuffer = CTextInfoBuffer<STextFontTraits>;
using CTextRubyInfoBuffer = CTextInfoBuffer<STextRubyTraits>;
using CTextHyperlinkInfoBuffer = CTextInfoBuffer<STextHyperlinkTraits>;
using CTextIndentInfoBuffer = CTextInfoBuffer<STextIndentTraits>;
using CTextCharDefColorInfoBuffer = CTextInfoBuffer<STextCharColourTraits>;

class CTextField;
