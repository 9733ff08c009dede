/*
 * Connects the UI module to the engine, the renderer and the script runner. InstallUi adds the
 * module and gives the renderer a provider that looks the module up on each call. The `click`
 * command feeds a press and a release through Input, leaves the module's own frame pass to deliver
 * them, and then judges the result from Button's click serial and last clicked id. The dump walks
 * each root canvas recursively into JSON. The safe-area option stands apart: it parses a rectangle
 * and writes Screen's insets.
 */
#include "platform/ui/Ui.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/core/Format.h"
#include "platform/input/Input.h"
#include "platform/render/DrawList2D.h"
#include "platform/script/Script.h"
#include <nlohmann/json.hpp>

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiEvent.h"
#include "platform/ui/UiModule.h"

namespace vq {

namespace detail {
// UiEvent's template code calls this from inside its catch block, so the event header needs no
// engine include.
void ReportUiListenerException(const std::string& who, std::exception_ptr e) {
    Engine::ReportException(who, "listener", std::move(e));
}
}  // namespace detail

bool ApplySafeAreaOption(std::string_view xywh, std::string* error) {
    float v[4];
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        // The last field takes the whole remainder, so a fifth number is caught: in "0,0,10,20,5"
        // it is "20,5", where strtof stops at the comma and the check below fails.
        const std::size_t end = i < 3 ? xywh.find(',', pos) : xywh.size();
        const std::string part(xywh.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        char* stop = nullptr;
        v[i] = std::strtof(part.c_str(), &stop);
        // The empty test is needed because strtof leaves `stop` at the terminator for "" and
        // returns 0, which would pass as a number; isfinite turns away "inf" and "nan". A missing
        // comma must return here, since `end + 1` would wrap npos to 0 and parse from the start
        // again.
        if (part.empty() || end == std::string_view::npos || !stop || *stop != '\0' || !std::isfinite(v[i])) {
            if (error) *error = "bad --safe-area '" + std::string(xywh) + "' (expected X,Y,W,H in pixels)";
            return false;
        }
        pos = end + 1;
    }
    const float W = static_cast<float>(Screen::width), H = static_cast<float>(Screen::height);
    // Touching the screen's edges is allowed; a zero width or height is not.
    if (v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0 || v[0] + v[2] > W || v[1] + v[3] > H) {
        if (error) *error = Format("--safe-area {0} does not fit the {1} x {2} screen", std::string(xywh), Screen::width, Screen::height);
        return false;
    }
    // Insets are written only after every check, so a failed call leaves the old ones. On a 1000 x
    // 2000 screen, "0,100,1000,1800" gives bottom 100, top 2000 - 100 - 1800 = 100, and left and
    // right 0.
    Screen::safeInsetLeft = v[0];
    Screen::safeInsetBottom = v[1];
    Screen::safeInsetRight = W - v[0] - v[2];
    Screen::safeInsetTop = H - v[1] - v[3];
    return true;
}

void InstallUi() {
    if (!GetUiModule()) Engine::Get().AddModule<UiModule>();
    // The module is looked up per call instead of captured, so once an engine reset has removed it
    // the renderer gets the empty list, not a dangling pointer. The list returned belongs to the
    // module and is refilled by its next BuildDrawList.
    Overlay2D::provider = [](int w, int h) -> const DrawList2D* {
        static const DrawList2D empty;
        UiModule* m = GetUiModule();
        return m ? &m->BuildDrawList(w, h) : &empty;
    };
    RegisterUiScriptCommands();
}

namespace {
// Finds the button named `name` and checks that a click at its centre would reach it.
Button* ClickableButton(const std::string& name, Vector2& centre) {
    SceneObject* obj = SceneObject::Find(name);
    if (!obj) throw ScriptError("no active object named '" + name + "'");
    auto* button = obj->GetComponent<Button>();
    if (!button) throw ScriptError("'" + name + "' has no button");
    if (!button->isActiveAndEnabled()) throw ScriptError("button '" + name + "' is not active");
    if (!button->IsInteractable()) throw ScriptError("button '" + name + "' is not interactable");
    UiModule* ui = GetUiModule();
    if (!ui) throw ScriptError("the UI is not installed");
    auto* rt = RectTransform::Of(obj);
    centre = rt->localToScreen().Apply(rt->rect().center());
    ui->UpdateLayout();
    SceneObject* hit = ui->Raycast(centre);
    // The topmost object hit may be a part of the button, such as its caption, so the comparison
    // uses the object that would handle the click.
    SceneObject* target = UiModule::FindHandler<IPointerClickHandler>(hit);
    if (target != obj) {
        // Nothing at all under its centre: the button is not on screen yet (scaled to nothing or
        // faded out while it grows in), which a script waits for rather than a cover it removes.
        if (!hit)
            throw ScriptError(Format("button '{0}' is not visible yet at ({1}, {2}) (still appearing: wait for it)",
                                     name, centre.x, centre.y));
        // `hit` is not null here, and it is the object named because `target` may be null when the
        // cover handles no clicks.
        throw ScriptError(Format("button '{0}' is covered at ({1}, {2}) by '{3}'", name, centre.x, centre.y, hit->name));
    }
    return button;
}
}  // namespace

namespace {
// Appends exactly one node to `out`, which must be an array. Children are not filtered by
// activity, so a hidden one appears with "active" false; a widget key is present only when the
// object has that component.
void DumpNode(SceneObject* o, nlohmann::ordered_json& out) {
    nlohmann::ordered_json n;
    n["name"] = o->name;
    n["active"] = o->activeInHierarchy();
    if (auto* rt = o->GetComponent<RectTransform>()) {
        const Rect r = rt->screenRect();
        n["rect"] = {r.x, r.y, r.width, r.height};
    }
    if (auto* t = o->GetComponent<Text>()) n["text"] = t->text;
    if (auto* b = o->GetComponent<Button>()) n["button"] = {{"interactable", b->IsInteractable()}};
    if (auto* s = o->GetComponent<Slider>()) n["slider"] = {{"value", s->value()}, {"interactable", s->IsInteractable()}};
    if (auto* t = o->GetComponent<Toggle>()) n["toggle"] = {{"isOn", t->isOn()}, {"interactable", t->IsInteractable()}};
    if (auto* f = o->GetComponent<InputField>()) n["input"] = {{"text", f->text()}, {"focused", f->isFocused()}};
    if (auto* g = o->GetComponent<CanvasGroup>()) n["group"] = {{"alpha", g->alpha}, {"interactable", g->interactable}, {"blocksRaycasts", g->blocksRaycasts}};
    // Collected apart from the node so that a leaf gets no "children" key.
    nlohmann::ordered_json kids = nlohmann::ordered_json::array();
    for (Transform* c : o->transform().children()) DumpNode(c->gameObject(), kids);
    if (!kids.empty()) n["children"] = std::move(kids);
    out.push_back(std::move(n));
}
}  // namespace

// `dump ui FILE`: every root canvas's tree with screen rectangles and widget state, for QA scripts.
std::string DumpUi() {
    nlohmann::ordered_json canvases = nlohmann::ordered_json::array();
    for (Canvas* c : Canvas::SortedRoots()) {
        nlohmann::ordered_json tree = nlohmann::ordered_json::array();
        DumpNode(c->gameObject(), tree);
        // The array holds just the root's node, so front() unwraps it.
        canvases.push_back({{"sortOrder", c->sortOrder}, {"scaleFactor", c->scaleFactor()}, {"tree", tree.front()}});
    }
    return nlohmann::ordered_json{{"screen", {Screen::width, Screen::height}}, {"canvases", canvases}}.dump(2);
}

void RegisterUiScriptCommands() {
    ScriptCommands::RegisterDump("ui", [] { return DumpUi(); });
    ScriptCommands::Register("click", [](const std::vector<std::string>& a) -> ScriptAction {
        if (a.size() != 1) throw ScriptError("usage: click NAME");
        const std::string name = a[0];
        struct State {
            // An id, not a pointer: the click's listeners may destroy the button before the last
            // frame compares it.
            std::uint64_t buttonId = 0;
            std::uint64_t serialBefore = 0;
            Vector2 centre{0, 0};
        };
        // Shared, so the values stored on frame 0 are still there on later calls, even through a
        // copy of the action.
        auto st = std::make_shared<State>();
        // False asks for another call, true ends the command, and a throw fails it: press on frame
        // 0, release on frame 1, verdict on frame 2.
        return [name, st](int frame) -> bool {
            if (frame == 0) {
                Button* b = ClickableButton(name, st->centre);
                st->buttonId = b->instanceId();
                // The id alone proves nothing if this button was also the last one clicked
                // earlier; a changed serial shows that a new click came.
                st->serialBefore = Button::clickSerial();
                Input::FeedMouseMove(st->centre);
                Input::FeedMouseButton(0, true, st->centre);
                return false;
            }
            if (frame == 1) {
                // Released where it was pressed. If the button has moved away meanwhile, the
                // release finds another target and the verdict fails.
                Input::FeedMouseButton(0, false, st->centre);
                return false;
            }
            // The click came in the last frame, unless another button took one after it there.
            if (Button::clickSerial() == st->serialBefore || Button::lastClickedId() != st->buttonId)
                throw ScriptError("the click did not reach button '" + name + "'");
            return true;
        };
    });
}

}  // namespace vq
