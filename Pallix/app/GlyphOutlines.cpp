#include "GlyphOutlines.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <dlfcn.h>

#include <atomic>

namespace {

using LoadGlyph = FT_Error (*)(FT_Face, FT_UInt, FT_Int32);

std::atomic<LoadGlyph> freetypeLoadGlyph{nullptr};

LoadGlyph realLoadGlyph() {
    LoadGlyph load = freetypeLoadGlyph.load(std::memory_order_acquire);
    if (!load) {
        load = reinterpret_cast<LoadGlyph>(dlsym(RTLD_NEXT, "FT_Load_Glyph"));
        freetypeLoadGlyph.store(load, std::memory_order_release);
    }
    return load;
}

// Qt's outline loads for distance fields: outlines only, hinting left on, at a size of one pixel per
// font unit. A "tricky" font needs its hinting program to assemble its glyphs at all, and keeps it.
bool isDesignSizeOutlineLoad(FT_Face face, FT_Int32 flags) {
    return flags == FT_LOAD_NO_BITMAP && face && face->size && !FT_IS_TRICKY(face) &&
           face->size->metrics.x_ppem == face->units_per_EM &&
           face->size->metrics.y_ppem == face->units_per_EM;
}

} // namespace

extern "C" __attribute__((visibility("default"))) FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph,
                                                                         FT_Int32 flags) {
    const LoadGlyph load = realLoadGlyph();
    if (!load) {
        return FT_Err_Invalid_Library_Handle;
    }
    if (isDesignSizeOutlineLoad(face, flags)) {
        flags |= FT_LOAD_NO_HINTING;
    }
    return load(face, glyph, flags);
}

namespace pallix {

bool loadGlyphOutlinesUnhinted() {
    // Resolved here, on one thread, before the render thread's first text.
    return realLoadGlyph() != nullptr &&
           dlsym(RTLD_DEFAULT, "FT_Load_Glyph") == reinterpret_cast<void*>(&FT_Load_Glyph);
}

} // namespace pallix
