// The engine's two private fonts in the install folder: their files and the
// face names they must declare. The font table and the tool that writes such
// fonts share these. The names are CP932 bytes written out, whatever the
// compiler's execution character set: "クオルン外字１" and "クオルン外字２".
#pragma once

// Glyphs of single-byte user-defined characters (face id 0x01000000).
constexpr char kPrivateFontFile1[] = "eudc1.bin";
constexpr char kPrivateFontFace1[] = "\x83\x4E\x83\x49\x83\x8B\x83\x93\x8A\x4F\x8E\x9A\x82\x50";
// Glyphs of double-byte user-defined characters (face id 0x02000000).
constexpr char kPrivateFontFile2[] = "eudc2.bin";
constexpr char kPrivateFontFace2[] = "\x83\x4E\x83\x49\x83\x8B\x83\x93\x8A\x4F\x8E\x9A\x82\x51";
