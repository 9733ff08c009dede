#pragma once
// HTTP requests awaited by timed routines.
//
//   Routine Upload() {
//       HttpRequest req("PATCH", url);
//       req.SetHeader("Content-Type", "application/json");
//       req.SetBody(json);
//       co_await req.Send();
//       if (req.success()) ... else Log::Error("failed: {}", req.error());
//   }
//
// Transfers run on one network thread over a curl multi handle; their outcome is handed to the main
// thread at a frame boundary and observed there by Poll() (which is what co_await uses). If the
// request object is destroyed before the transfer ends (its routine's behaviour was destroyed, or it
// simply went out of scope), the transfer is cancelled and freed.
//
// Rules: https:// with verified certificates; plain http:// only to loopback hosts (localhost,
// 127.0.0.0/8, ::1), anything else is refused with an error; no redirects are followed; no time-out
// unless SetTimeout() is called.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq {

namespace detail {
struct HttpTransfer;
}

class HttpRequest {
public:
    HttpRequest(std::string method, std::string url);
    ~HttpRequest();
    HttpRequest(HttpRequest&& o) noexcept;
    HttpRequest& operator=(HttpRequest&& o) noexcept;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void SetHeader(std::string name, std::string value);
    // Raw bytes (UTF-8 text) sent as the request body.
    void SetBody(std::string body);
    // Whole-transfer limit in seconds; 0 (the default) means none.
    void SetTimeout(double seconds);
    // Ends the transfer as failed ("Response larger than N bytes") once the body passes `bytes`;
    // 0 (the default) means no cap.
    void SetMaxResponseBytes(std::size_t bytes);

    // Starts the transfer (once; later calls do nothing) and returns the request itself, so that
    // `co_await req.Send()` waits for it frame by frame.
    HttpRequest& Send();
    // True once the outcome is known. Called by the routine scheduler once per frame.
    bool Poll();
    bool isDone() const;
    // Stops a transfer in flight; the request then reports "Request cancelled". Done requests keep
    // their outcome.
    void Abort();

    // Outcome (valid once isDone()).
    // The transfer completed and the status is 2xx.
    bool success() const;
    // The HTTP status, 0 when no answer arrived.
    long statusCode() const;
    // Empty on success; the status line ("HTTP/1.1 404 Not Found") for an HTTP error status; curl's
    // message for a transport failure; the reason for a refused request.
    const std::string& error() const;
    // The response body.
    const std::string& text() const;
    // Moves the body out (a board answer is megabytes: no copy on the main thread); text() is empty
    // afterwards.
    std::string TakeText();
    // Response headers of the final answer, names as sent.
    const std::vector<std::pair<std::string, std::string>>& responseHeaders() const;

    const std::string& method() const;
    const std::string& url() const;

private:
    std::shared_ptr<detail::HttpTransfer> t_;
};

// The network side: started on the first Send, stopped at exit or by Shutdown().
class HttpClient {
public:
    // In stepped time (Time::realtimeIsStepped: headless runs) every answer is handed to the game
    // this many frames after the frame that asked, the main thread waiting for one that is late,
    // so that a run with the online services is as reproducible as one without.
    static constexpr int kSteppedAnswerFrames = 6;
    // Moves finished transfers over to the main thread; at most once per frame (the net module calls
    // it at the frame start, Poll() too in case no module runs).
    static void DispatchCompletions();
    // Cancels everything in flight and joins the network thread (tests, shutdown).
    static void Shutdown();
    // Transfers started and not yet handed to the main thread.
    static int InFlight();
    // True when `url` may be fetched; otherwise *why says what is refused.
    static bool IsAllowedUrl(std::string_view url, std::string* why);
};

}  // namespace vq
