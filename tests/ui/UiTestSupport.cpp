/*
 * Gives each UI test a reset engine with a root canvas and turns pointer helpers into input events
 * followed by a frame. Events are fed before Step(), so the frame that follows can act on them.
 */
#include "UiTestSupport.h"

#include "platform/input/InputModule.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiFactory.h"

namespace vq::test {

void UiFixture::SetUp() {
    Engine::Get().Reset();
    Input::Reset();
    Screen::width = 1080;
    Screen::height = 1920;
    Screen::safeInsetLeft = Screen::safeInsetRight = Screen::safeInsetTop = Screen::safeInsetBottom = 0;
    InstallInput();
    InstallUi();
    canvas = UiFactory::CreateCanvas("Canvas");
    root = canvas->gameObject();
}

void UiFixture::TearDown() {
    Engine::Get().Reset();
    Input::Reset();
}

void UiFixture::Step(int frames) {
    for (int i = 0; i < frames; ++i) Engine::Get().Frame(1.0 / 60.0);
}

void UiFixture::Press(Vector2 p) {
    Input::FeedMouseMove(p);
    Input::FeedMouseButton(0, true, p);
    Step();
}
void UiFixture::MoveTo(Vector2 p) {
    Input::FeedMouseMove(p);
    Step();
}
void UiFixture::Release(Vector2 p) {
    Input::FeedMouseButton(0, false, p);
    Step();
}
void UiFixture::Click(Vector2 p) {
    Press(p);
    Release(p);
}

Vector2 UiFixture::Centre(SceneObject* obj) {
    // Maps the centre from the rectangle's own space to the screen, the space Click() and the
    // other helpers take.
    auto* rt = RectTransform::Of(obj);
    return rt->localToScreen().Apply(rt->rect().center());
}

}  // namespace vq::test
