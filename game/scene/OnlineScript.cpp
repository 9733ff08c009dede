// The QA script command of the online features: "push SENDER [TITLE [BODY...]]".
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/script/Script.h"
#include "platform/services/Push.h"
#include "platform/storage/DataFolder.h"
#include "game/scene/OnlineUI.h"

namespace scene {

void RegisterOnlineScriptCommands() {
    if (vq::ScriptCommands::Find("push")) return;
    // "push SENDER [TITLE [BODY...]]": drops a message file into the inbox, as a sender would.
    vq::ScriptCommands::Register("push", [](const std::vector<std::string>& a) -> vq::ScriptAction {
        if (a.empty()) throw vq::ScriptError("usage: push SENDER [TITLE [BODY...]]");
        nlohmann::json m = {{"from", a[0]}};
        if (a.size() > 1) {
            std::string body;
            for (std::size_t i = 2; i < a.size(); ++i) body += (i > 2 ? " " : "") + a[i];
            m["notification"] = {{"title", a[1]}, {"body", body}};
        }
        std::string text = m.dump();
        return [text](int) {
            static int n = 0;
            auto inbox = vq::PushClient::InboxPath();
            std::error_code ec;
            std::filesystem::create_directories(inbox, ec);
            char name[32];
            std::snprintf(name, sizeof name, "qa-%04d.json", ++n);
            if (!vq::DataFolder::WriteTextAtomic(inbox / name, text)) throw vq::ScriptError("push: cannot write the inbox");
            return true;
        };
    });
}

}  // namespace scene
