#pragma once
// A text label: UTF-8 text in DejaVu Sans, laid out inside its rectangle.
//
// The layout is kept and redone only when something that shapes it changes (text, size, style,
// alignment, overflow, spacing, rectangle size, canvas scale, glyph atlas generation); a steady frame
// only maps the kept quads to the screen. Labels catch no pointer by default (raycastTarget false),
// so a caption never steals a click from the button under it.
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Graphic.h"

namespace vq {

enum class HorizontalWrapMode : std::uint8_t { Wrap, Overflow };
enum class VerticalWrapMode : std::uint8_t { Truncate, Overflow };

class Text : public Graphic {
public:
    Text() { SetRaycastTarget(false); }

    std::string text;
    float fontSize = 40.0f;  // canvas units (em size)
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Overflow;
    float lineSpacing = 1.0f;
    // For labels that do not wrap (horizontalOverflow Overflow): a line wider than the rectangle is
    // shown smaller, down to `minFontSize` (0: never smaller), and then, with `ellipsis`, cut to end
    // in "…" (a player's name in a narrow column).
    float minFontSize = 0.0f;
    bool ellipsis = false;
    // A drop shadow under the glyphs, for labels over a busy 3D scene.
    bool shadow = false;
    Color shadowColor{0, 0, 0, 0.5f};
    Vector2 shadowOffset{3, -3};  // canvas units

    // The layout for the label's current rectangle and canvas (laid out now when stale).
    const TextLayout& layout();
    // Same, for a given rectangle size and pixel scale (the UI pass uses this).
    const TextLayout& LayoutFor(Vector2 size, float pixelScale);
    float preferredWidth() { return layout().preferredWidth; }
    float preferredHeight() { return layout().preferredHeight; }
    // How many times the text was laid out (tests check that steady frames do not).
    int layoutCount() const { return layoutCount_; }

    void Emit(UiDrawBuilder& out, const UiDrawState& state) override;

private:
    void EmitGlyphs(UiDrawBuilder& out, const UiDrawState& st, const TextLayout& L, Vector2 offset, Rgba8 col);
    TextLayout layout_;
    std::vector<char32_t> scratch_;
    std::string laidText_;
    TextSettings laidSettings_;
    Vector2 laidSize_{-1, -1};
    std::uint32_t laidGeneration_ = 0;
    int layoutCount_ = 0;
};

}  // namespace vq
