#pragma once
// A coloured rectangle, optionally with a picture.
//
// Simple stretches the picture over the rectangle. Sliced keeps the picture's corners at a fixed
// size (`border`, in picture pixels, times `borderScale` canvas units per pixel) and stretches the
// middle: rounded panels stay round at any size. Filled draws the left (or right) `fillAmount` part
// of the rectangle, cutting the picture with it: progress bars.
#include "platform/render/Texture.h"
#include "platform/ui/Graphic.h"

namespace vq {

enum class ImageType : std::uint8_t { Simple, Sliced, Filled };
enum class FillOrigin : std::uint8_t { Left, Right };

class Image : public Graphic {
public:
    TexturePtr texture;  // null: plain colour
    ImageType type = ImageType::Simple;
    Vector4 border{0, 0, 0, 0};  // left, bottom, right, top in picture pixels (Sliced)
    float borderScale = 1.0f;
    float fillAmount = 1.0f;  // 0…1 (Filled)
    FillOrigin fillOrigin = FillOrigin::Left;
    // Simple and Filled pictures keep their width-to-height ratio, centred in the rectangle.
    bool preserveAspect = false;

    // A rounded rectangle picture with corners of `radius` canvas units, drawn sliced.
    void SetRoundedRect(float radius);

    void Emit(UiDrawBuilder& out, const UiDrawState& state) override;
};

}  // namespace vq
