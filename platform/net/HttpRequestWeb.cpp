// HttpRequest in the browser: the page's own HTTP stack through emscripten's fetch API. The
// interface and its rules are the desktop's (HttpRequest.h); the transfers run inside the browser
// and their callbacks arrive on the main thread between frames, where they are queued and handed
// to the requests at the next frame start, as on the desktop.
#include <arpa/inet.h>
#include <emscripten/fetch.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "platform/core/Time.h"
#include "platform/net/HttpRequest.h"

namespace vq {

namespace detail {

// State shared by the request object and the browser callback. The request's side fills the upper
// fields before Send; OnDone fills the outcome, and Dispatch then makes it visible by setting
// done. Because both sides hold it through a shared_ptr, it outlives whichever lets go first.
struct HttpTransfer {
    std::string method;
    std::string url;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned long timeoutMs = 0;
    std::size_t maxResponseBytes = 0;

    bool success = false;
    long status = 0;
    std::string error;
    std::string text;
    std::vector<std::pair<std::string, std::string>> responseHeaders;

    // Set by Send or Abort and not cleared again; from then on the setters ignore their calls.
    bool sent = false;
    // What the routine waits for. It is set later than finished: an answered transfer stays not
    // done until Dispatch runs. Refused and aborted requests set it directly.
    bool done = false;
    // Tells OnDone that it runs because of Cancel, so that it neither records an outcome nor
    // closes the fetch a second time.
    bool cancelled = false;
    bool finished = false;  // the browser has answered
    emscripten_fetch_t* fetch = nullptr;  // while the browser runs it
    std::chrono::steady_clock::time_point started;
};

}  // namespace detail

namespace {

using Transfer = detail::HttpTransfer;
using TransferPtr = std::shared_ptr<Transfer>;

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts the name, an IPv4 literal whose top octet is 127, the IPv6 loopback, or an IPv4-mapped
// IPv6 address whose embedded IPv4 part starts with 127. Names are not resolved, so any other host
// name that happens to point at this machine is turned down.
bool IsLoopbackHost(const std::string& hostIn) {
    std::string host = Lower(hostIn);
    if (host == "localhost") return true;
    // inet_pton does not take the URL brackets, so "[::1]" becomes "::1" first.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) return a6.s6_addr[12] == 127;
    }
    return false;
}

// The same rules and messages as the desktop's curl-based check: https anywhere, http to loopback.
bool CheckUrl(std::string_view url, std::string* why) {
    // Always returns false, so a check can report and leave in one statement; callers that don't
    // want the reason may pass a null why. On success why is left untouched.
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    const std::string s(url);
    const auto sep = s.find("://");
    if (sep == std::string::npos || sep == 0) return fail("Malformed URL: " + s);
    const std::string scheme = Lower(s.substr(0, sep));
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
        return fail("Malformed URL: " + s);
    // The authority ends at the first of "/", "?" or "#". Without one, find_first_of gives npos
    // and the oversized count makes substr run to the end of the string.
    std::string authority = s.substr(sep + 3, s.find_first_of("/?#", sep + 3) - (sep + 3));
    // Drops user info before the host is judged: "localhost@other:80" must be tested as "other",
    // not as "localhost". The last '@' counts, since the user info may hold one too.
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return fail("Malformed URL: " + s);
        // The brackets stay on, so the colons inside an IPv6 literal are not mistaken for the port
        // separator; IsLoopbackHost strips them.
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty() || std::any_of(host.begin(), host.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
        return fail("Malformed URL: " + s);
    if (scheme == "https") return true;
    if (scheme == "http") {
        if (IsLoopbackHost(host)) return true;
        return fail("Refused: plain http:// is allowed only to loopback hosts, not to " + host + " (use https://)");
    }
    return fail("Unsupported URL scheme \"" + scheme + "\" in " + s);
}

// Headers the browser sets itself and refuses from a page (with a console error each time).
bool BrowserOwnsHeader(const std::string& name) {
    static const char* const kOwned[] = {"accept-charset", "accept-encoding", "connection", "content-length", "cookie",
                                         "date", "dnt", "expect", "host", "keep-alive", "origin", "referer", "te",
                                         "trailer", "transfer-encoding", "upgrade", "user-agent", "via"};
    // The table and the prefixes are lower case, and header names are case-insensitive.
    const std::string n = Lower(name);
    if (n.rfind("proxy-", 0) == 0 || n.rfind("sec-", 0) == 0 || n.rfind("access-control-request-", 0) == 0) return true;
    return std::any_of(std::begin(kOwned), std::end(kOwned), [&](const char* o) { return n == o; });
}

class Browser {
public:
    // OnDone is a static callback without a this pointer, so it reaches the queue and the counter
    // through this one instance.
    static Browser& Get() {
        static Browser b;
        return b;
    }

    void Start(const TransferPtr& t) {
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strncpy(attr.requestMethod, t->method.c_str(), sizeof(attr.requestMethod) - 1);
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.timeoutMSecs = t->timeoutMs;
        // Builds the flat name, value, name, value, null array that the fetch API expects. The
        // pointers refer to strings in t->headers, which SetHeader no longer changes once sent is
        // set.
        headerPtrs_.clear();
        for (const auto& [name, value] : t->headers) {
            headerPtrs_.push_back(name.c_str());
            headerPtrs_.push_back(value.c_str());
        }
        headerPtrs_.push_back(nullptr);
        attr.requestHeaders = headerPtrs_.data();  // copied by emscripten_fetch
        // These three methods pass body data even when it is empty; others, such as GET, do so
        // only if a body was set.
        if (!t->body.empty() || t->method == "POST" || t->method == "PATCH" || t->method == "PUT") {
            attr.requestData = t->body.data();
            attr.requestDataSize = t->body.size();
        }
        attr.onsuccess = &Browser::OnDone;
        attr.onerror = &Browser::OnDone;
        attr.userData = new TransferPtr(t);  // keeps the transfer alive while the browser runs it
        t->started = std::chrono::steady_clock::now();
        // Counted before the call, because OnDone may already run inside emscripten_fetch and
        // decrements the counter.
        ++inFlight_;
        emscripten_fetch_t* f = emscripten_fetch(&attr, t->url.c_str());
        if (!t->finished) t->fetch = f;  // (an answer given at once has already been taken)
    }

    // The browser aborts the transfer; OnDone runs at once for it and lets it go.
    void Cancel(const TransferPtr& t) {
        // Null when the browser has already answered or an earlier Cancel took it, so repeated
        // calls do nothing.
        if (!t->fetch) return;
        // Both fields must be set before the close: OnDone runs inside it and reads cancelled to
        // know that the fetch is not its to free.
        t->cancelled = true;
        emscripten_fetch_t* f = t->fetch;
        t->fetch = nullptr;
        emscripten_fetch_close(f);
    }

    // Publishes queued answers at most once per frame unless forced. An answer queued after this
    // frame's pass waits for the next frame, however many requests poll in between.
    void Dispatch(bool force) {
        // dispatchedOnce_ is needed because lastDispatchFrame_ starts at 0: without it, a first
        // call in frame 0 would look like a repeat.
        if (!force && dispatchedOnce_ && lastDispatchFrame_ == Time::frameCount) return;
        lastDispatchFrame_ = Time::frameCount;
        dispatchedOnce_ = true;
        std::vector<TransferPtr> done;
        done.swap(completed_);
        for (auto& t : done) t->done = true;
    }

    int InFlight() const { return inFlight_; }

private:
    static void OnDone(emscripten_fetch_t* f) {
        auto* holder = static_cast<TransferPtr*>(f->userData);
        // Takes its own reference before the holder is deleted; if the request object is already
        // gone, the holder's may be the last one.
        TransferPtr t = *holder;
        delete holder;
        Browser& b = Get();
        --b.inFlight_;
        t->finished = true;
        if (t->cancelled) return;  // emscripten_fetch_close is freeing it
        // From here to Dispatch the request may still be destroyed or aborted; the null pointer
        // keeps Cancel from closing this fetch again.
        t->fetch = nullptr;
        t->status = f->status;
        if (f->status >= 200 && f->status < 300) {
            // A body of exactly the limit passes: with a limit of 1000, 1000 bytes succeed and
            // 1001 fail. On failure text stays empty while status keeps the 2xx value.
            if (t->maxResponseBytes && f->numBytes > t->maxResponseBytes) {
                t->success = false;
                t->error = "Response larger than " + std::to_string(t->maxResponseBytes) + " bytes";
            } else {
                t->success = true;
                t->text.assign(f->data, static_cast<std::size_t>(f->numBytes));
            }
        } else if (f->status == 0) {
            // The browser tells a page nothing more: no route, refused, CORS or a time-out.
            const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - t->started;
            // Elapsed time tells the two cases apart: with a limit of 5000 ms, status 0 after 5003
            // ms reads as a time-out, after 40 ms as a failed connection.
            t->error = t->timeoutMs && spent.count() >= static_cast<double>(t->timeoutMs)
                           ? "Timeout was reached"
                           : "Could not connect to " + t->url + " (no answer, or the server does not allow this page's origin)";
        } else {
            // Gives "HTTP 404 Not Found", or just "HTTP 404" when the status text is empty. The
            // body is kept, so callers can read the server's explanation; success keeps its
            // initial false.
            t->error = "HTTP " + std::to_string(f->status) + (f->statusText[0] ? std::string(" ") + f->statusText : std::string());
            t->text.assign(f->data ? f->data : "", f->data ? static_cast<std::size_t>(f->numBytes) : 0);
        }
        if (std::size_t n = emscripten_fetch_get_response_headers_length(f); n > 0) {
            // One byte more than the length, for the terminating null that the call writes; resize
            // then removes it.
            std::string raw(n + 1, '\0');
            emscripten_fetch_get_response_headers(f, raw.data(), raw.size());
            raw.resize(n);
            std::size_t pos = 0;
            while (pos < raw.size()) {
                std::size_t end = raw.find('\n', pos);
                if (end == std::string::npos) end = raw.size();
                std::string line = raw.substr(pos, end - pos);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // Splits at the first colon, so values may contain more of them: "Location: a:b"
                // gives "Location" and "a:b". Lines without a colon are skipped.
                if (auto colon = line.find(':'); colon != std::string::npos) {
                    std::size_t v = colon + 1;
                    while (v < line.size() && line[v] == ' ') ++v;
                    t->responseHeaders.emplace_back(line.substr(0, colon), line.substr(v));
                }
                pos = end + 1;
            }
        }
        // Frees f with its data, so body, status text and headers must have been copied out by
        // now.
        emscripten_fetch_close(f);
        b.completed_.push_back(std::move(t));
    }

    std::vector<const char*> headerPtrs_;
    std::vector<TransferPtr> completed_;
    int inFlight_ = 0;
    int lastDispatchFrame_ = 0;
    bool dispatchedOnce_ = false;
};

}  // namespace

HttpRequest::HttpRequest(std::string method, std::string url) : t_(std::make_shared<Transfer>()) {
    t_->method = std::move(method);
    // Send accepts only upper-case letters, '-' and '_', and Start compares with "POST" and the
    // like, so "patch" has to become "PATCH" here.
    for (auto& c : t_->method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    t_->url = std::move(url);
}

HttpRequest::~HttpRequest() {
    // t_ is null after a move. A done request has nothing left to cancel.
    if (t_ && t_->sent && !t_->done) Browser::Get().Cancel(t_);
}

HttpRequest::HttpRequest(HttpRequest&& o) noexcept = default;

HttpRequest& HttpRequest::operator=(HttpRequest&& o) noexcept {
    if (this != &o) {
        // The transfer being replaced would otherwise run on with no request to receive it.
        if (t_ && t_->sent && !t_->done) Browser::Get().Cancel(t_);
        t_ = std::move(o.t_);
    }
    return *this;
}

void HttpRequest::SetHeader(std::string name, std::string value) {
    if (t_->sent) return;
    // Line breaks are removed so that a value cannot begin another header line. It happens before
    // the BrowserOwnsHeader test, so a name split by a line break is judged in its final form.
    auto clean = [](std::string& s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
    };
    clean(name);
    clean(value);
    if (name.empty() || BrowserOwnsHeader(name)) return;
    t_->headers.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::SetBody(std::string body) {
    if (!t_->sent) t_->body = std::move(body);
}

void HttpRequest::SetTimeout(double seconds) {
    // Converts to whole milliseconds, 2.5 becoming 2500. Tiny positive values are raised to 1,
    // because 0.0004 would truncate to 0 and mean no limit.
    if (!t_->sent) t_->timeoutMs = seconds > 0 ? std::max(1UL, static_cast<unsigned long>(seconds * 1000.0)) : 0;
}

void HttpRequest::SetMaxResponseBytes(std::size_t bytes) {
    if (!t_->sent) t_->maxResponseBytes = bytes;
}

HttpRequest& HttpRequest::Send() {
    if (t_->sent) return *this;
    t_->sent = true;
    std::string why;
    // At most 30 characters, which fits the fixed requestMethod array that Start copies into, with
    // its terminator.
    const bool methodOk = !t_->method.empty() && t_->method.size() < 31 &&
                          std::all_of(t_->method.begin(), t_->method.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; });
    if (!methodOk)
        why = "invalid HTTP method \"" + t_->method + "\"";
    else if (CheckUrl(t_->url, &why))
        why.clear();
    // An empty why means the request may go out. A refused one is done at once, without passing
    // through Browser, so the first Poll already returns true.
    if (!why.empty()) {
        t_->success = false;
        t_->status = 0;
        t_->error = why;
        t_->done = true;
        return *this;
    }
    Browser::Get().Start(t_);
    return *this;
}

bool HttpRequest::Poll() {
    // Lets waiting requests progress even if nobody calls DispatchCompletions. A request that was
    // never sent is not done, so Poll keeps returning false for it.
    if (!t_->done && t_->sent) Browser::Get().Dispatch(false);
    return t_->done;
}

bool HttpRequest::isDone() const { return t_->done; }

void HttpRequest::Abort() {
    if (!t_->sent) {
        // Aborting before Send uses up the one start, so a later Send does nothing and the request
        // stays cancelled.
        t_->sent = true;
    } else if (t_->done) {
        return;
    } else {
        Browser::Get().Cancel(t_);
    }
    // Overwrites an answer that OnDone has stored but Dispatch has not yet published. The transfer
    // may still sit in completed_, where Dispatch merely sets done again.
    t_->success = false;
    t_->status = 0;
    t_->error = "Request cancelled";
    t_->text.clear();
    t_->done = true;
}

bool HttpRequest::success() const { return t_->success; }
long HttpRequest::statusCode() const { return t_->status; }
const std::string& HttpRequest::error() const { return t_->error; }
const std::string& HttpRequest::text() const { return t_->text; }
// Before done it returns an empty string and leaves the stored text alone, so an unpublished
// answer cannot be taken early.
std::string HttpRequest::TakeText() { return t_->done ? std::move(t_->text) : std::string(); }
const std::vector<std::pair<std::string, std::string>>& HttpRequest::responseHeaders() const { return t_->responseHeaders; }
const std::string& HttpRequest::method() const { return t_->method; }
const std::string& HttpRequest::url() const { return t_->url; }

void HttpClient::DispatchCompletions() { Browser::Get().Dispatch(false); }
void HttpClient::Shutdown() { Browser::Get().Dispatch(true); }
int HttpClient::InFlight() { return Browser::Get().InFlight(); }
bool HttpClient::IsAllowedUrl(std::string_view url, std::string* why) { return CheckUrl(url, why); }

}  // namespace vq
