/*
 * Waits for the session to settle, builds the document's address from the service settings and the
 * request, sends it and copies the outcome into one DocumentAnswer handed to `done`. An empty
 * service address ends the routine early, still through `done`, with an error text and status 0.
 */
#include "game/online/DocumentRequest.h"

#include "game/online/LeaderboardWire.h"
#include "platform/core/Codec.h"
#include "platform/net/HttpRequest.h"
#include "platform/services/OnlineServices.h"

namespace {
constexpr double kRequestTimeout = 30.0;
}

// Both parameters are taken by value so that they live in the coroutine's frame across the waits,
// after the caller's own objects may be gone.
vq::Routine DocumentRequest::Send(DocumentRequest request, std::function<void(DocumentAnswer&)> done) {
    auto& session = vq::OnlineServices::Session();
    session.Begin();
    vq::WaitUntil settled([&session] { return session.Settled(); });
    if (!session.Settled()) co_await settled;
    DocumentAnswer a;
    const auto& settings = vq::OnlineServices::Settings();
    if (settings.docstoreUrl.empty()) {
        a.error = "No document service is configured";
        done(a);
        co_return;
    }
    std::string url = settings.docstoreUrl + "/v1/projects/" + vq::codec::PercentEncode(request.projectId) +
                      "/databases/(default)/documents/" + lbwire::EncodePath(request.path) + request.query;
    vq::HttpRequest req(request.method, url);
    if (request.method == "PATCH") {
        req.SetBody(std::move(request.body));
        req.SetHeader("Content-Type", "application/json");
    }
    std::string bearer = session.AuthorizationHeader();
    if (!bearer.empty()) req.SetHeader("Authorization", bearer);
    req.SetTimeout(kRequestTimeout);
    req.SetMaxResponseBytes(request.maxAnswerBytes);
    co_await req.Send();
    a.success = req.success();
    a.status = req.statusCode();
    a.error = req.error();
    a.text = req.TakeText();
    done(a);
}
