// Text: UTF-8 decoding, glyph metrics, line breaking, the nine alignments, overflow, and labels that
// lay out again only when something changed.
#include <stb_truetype.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "UiTestSupport.h"
#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "platform/ui/UiModule.h"

namespace vq::test {
namespace {

TEST(Utf8, DecodesValidTextAndReplacesBrokenSequences) {
    // A broken sequence gives one U+FFFD for all its bytes, not one for each, as the overlong and
    // surrogate rows show. The byte that interrupts a sequence is kept: in the mid-text row the Z
    // survives.
    struct Case {
        const char* what;
        std::string bytes;
        std::u32string expect;
    } cases[] = {
        {"ascii", "Ab1!", U"Ab1!"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x86\x92\xF0\x9F\x9A\x80", U"\u00E9\u2192\U0001F680"},
        {"stray continuation", "a\x80z", U"a\uFFFDz"},
        {"truncated sequence at the end", "ok\xE2\x86", U"ok\uFFFD"},
        {"truncated sequence mid-text", "\xE2\x86Z", U"\uFFFDZ"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD"},
        {"invalid lead byte", "\xFF", U"\uFFFD"},
    };
    std::vector<char32_t> out;
    for (const auto& c : cases) {
        // The same vector serves every case without being cleared here, so DecodeUtf8 must replace
        // its contents and not append to them.
        DecodeUtf8(c.bytes, out);
        EXPECT_EQ(std::u32string(out.begin(), out.end()), c.expect) << c.what;
    }
    std::string s = "n\xC3\xA9";
    // The helpers count code points, not bytes. This string has three bytes but length 2, and
    // popping removes both bytes of the last character. Below, truncating to 2 keeps six of nine
    // bytes.
    EXPECT_EQ(Utf8Length(s), 2u);
    Utf8PopBack(s);
    EXPECT_EQ(s, "n");
    std::string t = "\xE2\x86\x92\xE2\x86\x92\xE2\x86\x92";
    Utf8Truncate(t, 2);
    EXPECT_EQ(t, "\xE2\x86\x92\xE2\x86\x92");
}

// Calls LayoutText directly, with no canvas or engine, so these tests need just the loaded font.
class TextLayoutTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a missing font is reported
    // once here and not as a string of wrong measurements.
    void SetUp() override { ASSERT_TRUE(Font::Get().loaded()) << "DejaVu Sans is needed (fonts-dejavu-core)"; }
    TextLayout Layout(const std::string& text, Vector2 size, TextSettings s = {}) {
        TextLayout out;
        std::vector<char32_t> scratch;
        LayoutText(text, s, size, out, scratch);
        return out;
    }
    // Sets size and alignment and leaves the rest at the defaults. Several tests rely on wrapping
    // being on by default.
    static TextSettings Sized(float fontSize, TextAnchor a = TextAnchor::UpperLeft) {
        TextSettings s;
        s.fontSize = fontSize;
        s.alignment = a;
        return s;
    }
};

TEST_F(TextLayoutTest, AdvanceMatchesTheFontFileAtEmScale) {
    Font& f = Font::Get();
    // Reads the same font file with stb_truetype directly, as a reference independent of the Font
    // class. The font info keeps a pointer into the data, so the vector must outlive its use.
    std::ifstream in(f.path(), std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, data.data(), 0));
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&info, 'W', &adv, &lsb);
    // The advance is in font units, and this scale makes one em 40 pixels. In a font with 2048
    // units per em, an advance of 1024 would become 20.
    const float expect = static_cast<float>(adv) * stbtt_ScaleForMappingEmToPixels(&info, 40.0f);
    EXPECT_NEAR(f.Advance(FontStyle::Normal, 'W', 40), expect, 1e-3);
    EXPECT_NEAR(f.Advance(FontStyle::Normal, 'W', 80), 2 * expect, 1e-3);
    EXPECT_LT(f.Advance(FontStyle::Normal, 'i', 40), f.Advance(FontStyle::Normal, 'W', 40));
    // Latin, digits, punctuation and arrows are in the face.
    for (char32_t c : {U'A', U'z', U'7', U'!', U'\u2192', U'\u25B6', U'\u00E9'}) EXPECT_TRUE(f.HasGlyph(FontStyle::Normal, c));
}

TEST_F(TextLayoutTest, WordsWrapAtTheRectangleWidth) {
    Font& f = Font::Get();
    const float space = f.Advance(FontStyle::Normal, ' ', 40);
    // Adds up bare advances without kerning, one byte at a time, so it suits ASCII words only. The
    // cast keeps a byte from turning negative where char is signed.
    auto width = [&](const char* w) {
        float x = 0;
        for (const char* p = w; *p; ++p) x += f.Advance(FontStyle::Normal, static_cast<unsigned char>(*p), 40);
        return x;
    };
    const float twoWords = width("alpha") + space + width("beta");
    // Room for "alpha beta" but not for "alpha beta gamma": two lines.
    TextLayout L = Layout("alpha beta gamma", {twoWords + 5, 500}, Sized(40));
    EXPECT_EQ(L.lineCount, 2);
    EXPECT_NEAR(L.preferredWidth, twoWords, 2.0);  // kerning may shift it by a fraction
    EXPECT_NEAR(L.preferredHeight, 2 * f.LineHeight(FontStyle::Normal, 40), 1e-3);
    // Explicit newlines always break; an overflowing label never wraps.
    EXPECT_EQ(Layout("a\nb\n\nc", {1000, 500}, Sized(40)).lineCount, 4);
    TextSettings over = Sized(40);
    over.wrap = false;
    EXPECT_EQ(Layout("alpha beta gamma", {50, 500}, over).lineCount, 1);
    // A word wider than the rectangle is broken inside.
    EXPECT_GE(Layout("Supercalifragilistic", {100, 500}, Sized(40)).lineCount, 3);
    // Truncation keeps only whole lines that fit.
    TextSettings trunc = Sized(40);
    trunc.truncate = true;
    const float lh = f.LineHeight(FontStyle::Normal, 40);
    // Two and a half line heights hold two whole lines; the third would be cut in half, so it is
    // dropped.
    EXPECT_EQ(Layout("one\ntwo\nthree\nfour", {1000, lh * 2.5f}, trunc).lineCount, 2);
}

TEST_F(TextLayoutTest, NineAlignmentsPlaceTheBlock) {
    const Vector2 size{600, 300};
    for (int a = 0; a < 9; ++a) {
        const TextLayout L = Layout("Mid", size, Sized(40, static_cast<TextAnchor>(a)));
        ASSERT_FALSE(L.glyphs.empty());
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        // Collects the box around the drawn glyphs. Y grows upwards from the bottom of the
        // rectangle, so the upper row is checked by a large y1.
        for (const auto& g : L.glyphs) x0 = std::min(x0, g.x0), x1 = std::max(x1, g.x1), y0 = std::min(y0, g.y0), y1 = std::max(y1, g.y1);
        // The enum runs row by row from upper left, so 5 gives column 2 and row 1: right, middle.
        const int col = a % 3, row = a / 3;
        if (col == 0) {
            EXPECT_LT(x0, 10.0f) << a;
        }
        if (col == 1) {
            EXPECT_NEAR((x0 + x1) * 0.5f, 300.0f, 4.0f) << a;
        }
        if (col == 2) {
            EXPECT_GT(x1, 590.0f) << a;
        }
        if (row == 0) {
            EXPECT_GT(y1, 260.0f) << a;
        }
        if (row == 1) {
            // The tolerance is wider than for the column because the line is centred by its
            // height, and the ink of "Mid" need not sit in the middle of that.
            EXPECT_NEAR((y0 + y1) * 0.5f, 150.0f, 12.0f) << a;
        }
        if (row == 2) {
            EXPECT_LT(y0, 40.0f) << a;
        }
        EXPECT_LE(x1, 600.5f) << a;
        EXPECT_GE(y0, -0.5f) << a;
    }
}

TEST_F(TextLayoutTest, BrokenUtf8DrawsReplacementGlyphs) {
    const TextLayout good = Layout("ab", {600, 100}, Sized(40));
    // The literal is split because a hex escape takes all the hex digits after it: "\xFEb" would
    // be read as one oversized escape.
    const TextLayout bad = Layout("a\xFF\xFE" "b", {600, 100}, Sized(40));
    EXPECT_EQ(good.glyphs.size(), 2u);
    EXPECT_EQ(bad.glyphs.size(), 4u);  // two U+FFFD in between
    // A character the face lacks (a rocket emoji) still shows a stand-in glyph.
    ASSERT_FALSE(Font::Get().HasGlyph(FontStyle::Normal, U'\U0001F680'));
    EXPECT_EQ(Layout("\xF0\x9F\x9A\x80", {600, 100}, Sized(40)).glyphs.size(), 1u);
}

// A line that does not wrap and is too wide: shown smaller down to the minimum size (in whole pixels),
// then cut to the longest head that, with "…", fits.
TEST_F(TextLayoutTest, ALineTooWideShrinksToItsMinimumThenEndsInAnEllipsis) {
    const std::string ten(10, 'W'), long24(24, 'W');
    // A minimum size of 0 turns shrinking off. Wrapping is off unless asked for, since both
    // shrinking and the mark apply to lines that do not wrap.
    auto fitting = [&](float fontSize, float minFontSize, bool ellipsis, bool wrap = false) {
        TextSettings s = Sized(fontSize);
        s.wrap = wrap;
        s.minFontSize = minFontSize;
        s.ellipsis = ellipsis;
        return s;
    };
    const float tenAt42 = Layout(ten, {5000, 100}, Sized(42)).preferredWidth;
    ASSERT_GT(tenAt42, 300.0f);
    // The longest head of `text` that fits `width` with the mark, laid out as a plain string.
    auto cutBy = [&](const std::string& text, float width, float fontSize) {
        // Drops characters from the end until the rest fits with the mark; if none fits, the mark
        // alone remains. It removes single bytes, so the text must be ASCII. The 5000 wide
        // rectangle keeps the trial strings from wrapping.
        std::string head = text;
        while (!head.empty() && Layout(head + "\u2026", {5000, 100}, Sized(fontSize)).preferredWidth > width) head.pop_back();
        return Layout(head + "\u2026", {5000, 100}, Sized(fontSize));
    };
    struct Case {
        const char* what;
        std::string text;
        float width;
        TextSettings settings;
        float size;           // expected size: > 0 exactly, < 0 "smaller than asked, not below -size"
        bool cut;             // ends in "…"
        // False for the row that may shrink but has no mark: it stops at size 36 and is still
        // wider than its rectangle.
        bool holdsItsWidth;
    } cases[] = {
        {"fits as it is", "Ann", 380, fitting(42, 36, true), 42, false, true},
        {"a little too wide: smaller", ten, tenAt42 * 0.95f, fitting(42, 36, true), -36, false, true},
        {"far too wide: the minimum, then cut", long24, 380, fitting(42, 36, true), 36, true, true},
        {"no shrinking asked: cut at its size", long24, 380, fitting(42, 0, true), 42, true, true},
        {"shrinking without the mark overflows", long24, 380, fitting(42, 36, false), 36, false, false},
        {"wrapped text is left alone", long24, 380, fitting(42, 36, true, true), 42, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TextLayout L = Layout(c.text, {c.width, 100}, c.settings);
        if (c.size > 0) {
            EXPECT_FLOAT_EQ(L.fontSize, c.size);
        } else {
            // Width grows with size, so at 95% of the natural width the limit is 42 × 0.95 = 39.9.
            // A whole size of 39 fits and is still above the minimum of 36.
            EXPECT_LT(L.fontSize, c.settings.fontSize);
            EXPECT_GE(L.fontSize, -c.size);
            EXPECT_FLOAT_EQ(L.fontSize, std::floor(L.fontSize)) << "whole pixels at a pixel scale of 1";
        }
        if (c.settings.wrap) {
            EXPECT_GT(L.lineCount, 1);
        } else {
            EXPECT_EQ(L.lineCount, 1);
        }
        if (c.holdsItsWidth) {
            EXPECT_LE(L.preferredWidth, c.width + 0.01f);
        } else {
            EXPECT_GT(L.preferredWidth, c.width);
        }
        if (c.cut) {
            const TextLayout expect = cutBy(c.text, c.width, c.size);
            EXPECT_EQ(L.glyphs.size(), expect.glyphs.size());
            EXPECT_FLOAT_EQ(L.preferredWidth, expect.preferredWidth);
            // The mark is a glyph too, so a count below the text's length means that at least two
            // characters were dropped.
            EXPECT_LT(L.glyphs.size(), c.text.size());
        } else if (!c.settings.wrap) {
            // One glyph for each character shows that nothing was cut.
            EXPECT_EQ(L.glyphs.size(), c.text.size());
        }
    }
    // Each line of a multi-line label is fitted on its own; a rectangle narrower than the mark shows
    // nothing of the line.
    const TextLayout two = Layout("Ann\n" + long24, {380, 200}, fitting(36, 0, true));
    EXPECT_EQ(two.lineCount, 2);
    // "Ann" fits and keeps its three glyphs, the newline draws none, and the second line is cut
    // just as it would be alone.
    EXPECT_EQ(two.glyphs.size(), 3 + cutBy(long24, 380, 36).glyphs.size());
    EXPECT_TRUE(Layout(long24, {5, 100}, fitting(36, 0, true)).glyphs.empty());
}

class LabelTest : public UiFixture {};

TEST_F(LabelTest, LaysOutAgainOnlyWhenSomethingChanged) {
    Text* t = UiFactory::CreateText(root, {.name = "Score", .text = "Runs: 1", .fontSize = 40});
    // Lets the first layouts happen before the count is taken as a baseline.
    Step(3);
    auto* ui = GetUiModule();
    ui->BuildDrawList(1080, 1920);
    const int after = t->layoutCount();
    // Unchanged frames must not add to the count, even though the draw list is built anew each
    // time.
    for (int i = 0; i < 5; ++i) {
        Step();
        ui->BuildDrawList(1080, 1920);
    }
    EXPECT_EQ(t->layoutCount(), after);
    // Nothing marks the label as changed by hand; the next draw list build has to notice the new
    // value by itself and lay out exactly once.
    t->text = "Runs: 2";
    ui->BuildDrawList(1080, 1920);
    EXPECT_EQ(t->layoutCount(), after + 1);
    // Changes the width alone and passes the current height back in, so the extra layout is due to
    // the width.
    RectTransform::Of(t->gameObject())->SetSizeDelta({300, RectTransform::Of(t->gameObject())->sizeDelta.y});
    ui->BuildDrawList(1080, 1920);
    EXPECT_EQ(t->layoutCount(), after + 2);
    // The fitting settings affect the result as well, so each must trigger a new layout even if
    // this short text ends up looking the same.
    t->minFontSize = 30;
    ui->BuildDrawList(1080, 1920);
    EXPECT_EQ(t->layoutCount(), after + 3);
    t->ellipsis = true;
    ui->BuildDrawList(1080, 1920);
    EXPECT_EQ(t->layoutCount(), after + 4);
}

}  // namespace
}  // namespace vq::test
