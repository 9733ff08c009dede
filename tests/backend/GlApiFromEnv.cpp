// ctest runs the drawing tests twice: on the desktop's OpenGL 3.3 core context and, with
// VQ_TEST_GLES=1, on the phone's OpenGL ES 3.0, so a desktop-only call or shader construct fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend/sdl/Desktop.h"
#include "platform/core/Log.h"
#include "platform/render/Camera.h"
#include "tests/backend/GlTestSupport.h"

namespace {
const bool kGles = [] {
    const char* e = std::getenv("VQ_TEST_GLES");
    bool on = e && std::string(e) == "1";
    vq::PreferGlesContext(on);
    return on;
}();
}  // namespace

TEST(RenderContext, IsTheKindThisRunAskedFor) {
    vq::ShutdownOffscreenRenderer();
    vq::LogCapture cap;
    std::string err;
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(vq::RenderToPixels(32, 32, px, &err)) << err;
    vq::test::KeepGlDriverLoaded();  // the driver's one-off allocations stay nameable for LeakSanitizer
    std::string line;
    for (const std::string& m : cap.Messages())
        if (m.starts_with("Offscreen renderer: ")) line = m;
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find("OpenGL ES") != std::string::npos, kGles) << line;
    vq::ShutdownOffscreenRenderer();
}
