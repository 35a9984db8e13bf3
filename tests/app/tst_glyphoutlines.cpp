/*
 * Compares the FT_Load_Glyph this program resolves to with the next one in the library search
 * order, by loading the same glyphs through both. The set-up calls loadGlyphOutlinesUnhinted,
 * looks up the second function and opens one face, which all tests share. A size set on that face
 * stays until the next one is set, so each test sets its own before it loads.
 */
#include "app/GlyphOutlines.h"

#include <QFile>
#include <QList>
#include <QPoint>
#include <QtTest>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <dlfcn.h>

using namespace pallix;

namespace {

using LoadGlyph = FT_Error (*)(FT_Face, FT_UInt, FT_Int32);

// A system font with a full hinting program.
const char* const hintedFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QList<QPoint> outlineOf(FT_Face face, FT_UInt glyph, FT_Int32 flags, LoadGlyph load) {
    // The points are copied out because every load overwrites the face's glyph slot. A failed load
    // or a bitmap glyph gives an empty list.
    if (load(face, glyph, flags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return {};
    }
    QList<QPoint> points;
    const FT_Outline& outline = face->glyph->outline;
    for (int i = 0; i < outline.n_points; ++i) {
        points.append(QPoint(int(outline.points[i].x), int(outline.points[i].y)));
    }
    return points;
}

} // namespace

class GlyphOutlinesTest : public QObject {
    Q_OBJECT

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    LoadGlyph m_freetype = nullptr;

private slots:
    void initTestCase() {
        QVERIFY(loadGlyphOutlinesUnhinted());
        m_freetype = reinterpret_cast<LoadGlyph>(dlsym(RTLD_NEXT, "FT_Load_Glyph"));
        QVERIFY(m_freetype);
        // Were both pointers the same, the comparisons below would set a function against itself
        // and prove nothing.
        QVERIFY(reinterpret_cast<void*>(m_freetype) != reinterpret_cast<void*>(&FT_Load_Glyph));
        if (!QFile::exists(QString::fromLatin1(hintedFont))) {
            QSKIP("DejaVu Sans is not installed");
        }
        QCOMPARE(FT_Init_FreeType(&m_library), 0);
        QCOMPARE(FT_New_Face(m_library, hintedFont, 0, &m_face), 0);
    }

    void cleanupTestCase() {
        // This runs after a skipped set-up too, when both handles are still null. The face goes
        // first, since FT_Done_FreeType destroys the faces its library still holds.
        if (m_face) {
            FT_Done_Face(m_face);
        }
        if (m_library) {
            FT_Done_FreeType(m_library);
        }
    }

    // Only outlines loaded at the design size with hinting left on lose their hinting; every
    // other load is FreeType's own, hinted ones included.
    void loads_data() {
        QTest::addColumn<bool>("designSize");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("expectedFlags");
        QTest::newRow("design size, outline")
            << true << int(FT_LOAD_NO_BITMAP) << int(FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
        // FT_LOAD_DEFAULT is 0, so only FT_LOAD_NO_BITMAP sets the row above apart: without it the
        // hinting is expected to stay.
        QTest::newRow("design size, default") << true << int(FT_LOAD_DEFAULT) << int(FT_LOAD_DEFAULT);
        QTest::newRow("design size, light") << true << int(FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT)
                                            << int(FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT);
        QTest::newRow("text size, outline") << false << int(FT_LOAD_NO_BITMAP) << int(FT_LOAD_NO_BITMAP);
        QTest::newRow("text size, default") << false << int(FT_LOAD_DEFAULT) << int(FT_LOAD_DEFAULT);
    }
    void loads() {
        QFETCH(bool, designSize);
        QFETCH(int, flags);
        QFETCH(int, expectedFlags);
        // Sizes are in 26.6 fixed point, and a resolution of 0 means 72 dpi, so a point is a
        // pixel. An em of 2048 units gives 2048 << 6 = 131072, one pixel to a font unit; the text
        // size is 13 << 6 = 832.
        const FT_F26Dot6 size = designSize ? FT_F26Dot6(m_face->units_per_EM) << 6 : FT_F26Dot6(13) << 6;
        QCOMPARE(FT_Set_Char_Size(m_face, size, size, 0, 0), 0);
        for (const char letter : {'g', 'a', 'R', '@', '8'}) {
            const FT_UInt glyph = FT_Get_Char_Index(m_face, FT_ULong(letter));
            QVERIFY(glyph != 0);
            const QList<QPoint> taken = outlineOf(m_face, glyph, flags, &FT_Load_Glyph);
            // Two failed loads would otherwise compare equal as empty lists.
            QVERIFY(!taken.isEmpty());
            QCOMPARE(taken, outlineOf(m_face, glyph, expectedFlags, m_freetype));
        }
    }

    // At the design size a point moves by at most a unit of the font's grid with or without
    // hinting: the distance fields made from these outlines are the same.
    void designSizeOutlinesKeepTheirShape() {
        const FT_F26Dot6 size = FT_F26Dot6(m_face->units_per_EM) << 6;
        QCOMPARE(FT_Set_Char_Size(m_face, size, size, 0, 0), 0);
        for (const char letter : {'g', 'a', 'R', '@', '8', 'W'}) {
            const FT_UInt glyph = FT_Get_Char_Index(m_face, FT_ULong(letter));
            const QList<QPoint> unhinted = outlineOf(m_face, glyph, FT_LOAD_NO_BITMAP, &FT_Load_Glyph);
            const QList<QPoint> hinted = outlineOf(m_face, glyph, FT_LOAD_NO_BITMAP, m_freetype);
            QCOMPARE(unhinted.size(), hinted.size());
            for (qsizetype i = 0; i < hinted.size(); ++i) {
                // One grid unit is 64 in 26.6 here, and the Manhattan length adds both axes: a
                // move of (64, -64) gives 128 and still passes.
                QVERIFY2((unhinted[i] - hinted[i]).manhattanLength() <= 2 * 64,
                         qPrintable(QStringLiteral("%1, point %2").arg(QLatin1Char(letter)).arg(i)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(GlyphOutlinesTest)
#include "tst_glyphoutlines.moc"
