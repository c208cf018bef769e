// The engine's two private fonts in the install folder: their files and the
// face names they must declare. The font table and the tool that writes such
// fonts share these.
#pragma once

// Glyphs of single-byte user-defined characters (face id 0x01000000).
constexpr char kPrivateFontFile1[] = "eudc1.bin";
constexpr char kPrivateFontFace1[] = "クオルン外字１";
// Glyphs of double-byte user-defined characters (face id 0x02000000).
constexpr char kPrivateFontFile2[] = "eudc2.bin";
constexpr char kPrivateFontFace2[] = "クオルン外字２";
