#pragma once
// /mp/collect: the analytics measurement protocol endpoint. Each accepted event becomes a document
// of the "mpEvents" collection of the project named by firebase_app_id (database "(default)"), with
// the app instance, the user id, the event name and its parameters. The collection is written only
// here: document requests may not write it.
#include "Service.h"

#include <string>
#include <string_view>
#include <vector>

namespace vq::docstore {

class Store;

inline constexpr std::string_view kCollectorCollection = "mpEvents";

// `apiSecret` empty: any api_secret is accepted (a local server); otherwise it must match. The
// answer is 204 for accepted requests as the real collector gives; bad requests get 400 (the real
// one says 204 even then, but a local server may as well tell the developer).
ApiResponse Collect(Store& store, std::string_view rawQuery, std::string_view body, const std::string& apiSecret);

// True for a document path the collector alone writes.
bool IsCollectorPath(const std::vector<std::string>& segments);

}  // namespace vq::docstore
