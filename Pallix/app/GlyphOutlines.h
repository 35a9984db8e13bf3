#pragma once

namespace pallix {

// Qt Quick draws text from distance fields, made on the render thread from each glyph's outline,
// which Qt loads from FreeType at the font's design size with the font's hinting program run (and,
// because the face's size changes between these loads and the window's thread's, the font's set-up
// program as well, once per glyph). At the design size hinting moves no point, so that work is
// dropped: this process loads those outlines unhinted.
//
// FreeType's glyph loading is taken over by this program's own FT_Load_Glyph, which passes every
// other load through unchanged. Call once at start, before any text is laid out; it returns whether
// the takeover is in effect (false where FreeType could not be found, and then nothing changes).
bool loadGlyphOutlinesUnhinted();

} // namespace pallix
