// A whole request on a real store: method, target and body (input lines: method, target, then the
// body) through the Router with the open rules, on a SQLite file in a temporary folder kept for the
// run. Every answer must be in the service's forms: a status we use, JSON bodies that parse; and the
// store must keep serving.
#include "Json.h"
#include "Router.h"
#include "Rules.h"
#include "Service.h"
#include "Store.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

using namespace vq::docstore;

namespace {

struct World {
    std::filesystem::path dir;
    std::unique_ptr<Rules> rules;
    std::unique_ptr<Store> store;
    std::unique_ptr<Service> service;
    std::unique_ptr<Router> router;
    World() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "docstore-fuzz-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        rules = std::make_unique<Rules>(Rules::AllowAll());
        store = std::make_unique<Store>((dir / "fuzz.db").string(), false, *rules, nullptr);
        service = std::make_unique<Service>(*store, *rules);
        router = std::make_unique<Router>(*service, nullptr);
    }
    ~World() {
        store->Close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

const std::set<int> kStatuses = {200, 400, 403, 404, 409, 429, 500, 501, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    HttpRequest req;
    auto line = [&]() {
        auto nl = in.find('\n');
        std::string_view l = in.substr(0, nl);
        in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
        return std::string(l);
    };
    req.method = line();
    std::string target = line();
    // Most inputs should reach the documents: a short target is taken relative to them.
    req.target = target.rfind('/', 0) == 0 ? target : "/v1/projects/f/databases/(default)/documents/" + target;
    req.body = std::string(in);
    req.remoteAddress = "127.0.0.1";
    HttpResponse r = TheWorld().router->Handle(req);
    if (!kStatuses.count(r.status)) std::abort();
    if (r.contentType.rfind("application/json", 0) == 0 && !Json::accept(r.body)) std::abort();
    return 0;
}
