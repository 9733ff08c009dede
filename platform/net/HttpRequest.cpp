/*
 * Runs HTTP requests on one background thread with libcurl's multi interface and hands the
 * outcomes to the main thread frame by frame. Send checks the method and URL, then queues a shared
 * transfer record; the network thread sets it up, drives it, fills in the outcome and queues it as
 * completed. Dispatch, called from Poll or DispatchCompletions, then marks it done. The mutex
 * guards the queues, not the records, so each record belongs to one thread at a time and its
 * outcome may be read only once done. With stepped time, delivery depends on the frame number
 * instead of the arrival.
 */
#include "platform/net/HttpRequest.h"

#include <cstdint>

#include <chrono>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/core/Time.h"

namespace vq {

namespace detail {

// Shared by the HttpRequest and the network thread, so it outlives a request that is destroyed
// while curl still points into it.
struct HttpTransfer {
    // Request: written by the main thread before Send, read-only afterwards.
    std::string method;
    std::string url;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    // 0 leaves curl's overall time limit unset.
    long timeoutMs = 0;
    std::size_t maxResponseBytes = 0;  // 0: no cap
    bool loopback = false;
    bool tooLarge = false;  // network thread

    // Outcome: written by the network thread before it hands the transfer over (under the queue
    // mutex), read by the main thread after DispatchCompletions marked it done.
    bool success = false;
    // Stays 0 when no HTTP answer came, as after a refused URL or a failed connection.
    long status = 0;
    std::string error;
    std::string text;
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> responseHeaders;

    // Main thread.
    bool sent = false;
    bool done = false;
    // Stepped time only: handed over to the game at the start of this frame, not before.
    std::int64_t dueFrame = -1;
    // The outcome is in but its frame has not come, so the game is not told yet.
    bool arrived = false;

    // Network thread.
    CURL* easy = nullptr;
    // Made by Send on the main thread; after the hand-over Release frees it.
    CURLU* curlUrl = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Set by the main thread and read by both; the one field that may change while the other
    // thread owns the record.
    std::atomic<bool> cancelled{false};
};

}  // namespace detail

namespace {

using Transfer = detail::HttpTransfer;
using TransferPtr = std::shared_ptr<Transfer>;

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsLoopbackHost(const std::string& hostIn) {
    std::string host = Lower(hostIn);
    if (host == "localhost") return true;
    // A URL writes an IPv6 host in brackets, which inet_pton does not accept.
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

// Parses and checks a URL; on success returns the parsed handle (the caller owns it).
CURLU* CheckUrl(std::string_view url, bool& loopback, std::string* why) {
    auto fail = [&](std::string text) -> CURLU* {
        if (why) *why = std::move(text);
        return nullptr;
    };
    CURLU* u = curl_url();
    if (!u) return fail("out of memory");
    std::string s(url);
    // Without flags curl does not guess a scheme, so a bare "host/path" is refused as malformed.
    if (curl_url_set(u, CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) {
        curl_url_cleanup(u);
        return fail("Malformed URL: " + s);
    }
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    std::string sch = scheme ? Lower(scheme) : std::string();
    std::string h = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    // Set for https as well, since Setup uses it to bypass a proxy and not just to permit plain
    // http.
    loopback = IsLoopbackHost(h);
    if (sch == "https") return u;
    if (sch == "http") {
        if (loopback) return u;
        curl_url_cleanup(u);
        return fail("Refused: plain http:// is allowed only to loopback hosts, not to " + h + " (use https://)");
    }
    curl_url_cleanup(u);
    return fail("Unsupported URL scheme \"" + sch + "\" in " + s);
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // The cap is inclusive: with a cap of 1000 and 900 bytes held, 100 more fit and 101 do not.
    // Complete replaces curl's write error with a message about the size.
    if (t->maxResponseBytes && t->text.size() + size * n > t->maxResponseBytes) {
        t->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->text.append(data, size * n);
    return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after a 100 Continue, say): only the final one counts.
        t->statusLine = line;
        t->responseHeaders.clear();
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        // Splits at the first colon and skips the padding. Names keep the case they arrived in,
        // and a header sent twice gives two entries. The blank line that ends the headers has no
        // colon and is ignored.
        std::size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
        t->responseHeaders.emplace_back(line.substr(0, colon), line.substr(v));
    }
    return size * n;
}

// Owns the curl handles and the thread. Start, Cancel, Dispatch and Stop are for the main thread;
// Run and its helpers work on the other one, except that Stop uses Release and Finish itself after
// the join.
class NetThread {
public:
    static NetThread& Get() {
        static NetThread n;
        return n;
    }

    void Start(TransferPtr t) {
        EnsureRunning();
        inFlight_.fetch_add(1);
        {
            std::lock_guard lock(mutex_);
            toAdd_.push_back(std::move(t));
        }
        // Ends the network thread's poll early; otherwise a new transfer could wait up to a
        // second.
        curl_multi_wakeup(multi_);
    }

    // Asks the network thread to drop the transfer. Its outcome is not reported through the
    // completed queue, so a caller that still wants one must write it elsewhere, as Abort does.
    void Cancel(TransferPtr t) {
        t->cancelled.store(true);
        std::lock_guard lock(mutex_);
        if (!running_) return;
        toCancel_.push_back(std::move(t));
        curl_multi_wakeup(multi_);
    }

    // Stepped time (headless runs): an answer is handed to the game at a frame fixed by when it was
    // asked, never when it happens to arrive, so two runs log and dump alike byte for byte.
    void Track(const TransferPtr& t) { stepped_.push_back(t); }

    // Marks finished transfers done, at most once per frame unless forced. Polling in a loop
    // inside one frame therefore sees nothing new after the first round. dispatchedOnce_ lets the
    // very first call through when the frame count is still 0.
    void Dispatch(bool force) {
        if (!force && lastDispatchFrame_ == Time::frameCount && dispatchedOnce_) return;
        lastDispatchFrame_ = Time::frameCount;
        dispatchedOnce_ = true;
        std::vector<TransferPtr> done;
        {
            std::lock_guard lock(mutex_);
            done.swap(completed_);
        }
        // Outside stepped time a transfer is done as soon as it is collected. A stepped one is
        // only noted as arrived and waits for its frame below.
        for (auto& t : done) {
            if (t->dueFrame < 0 || force) t->done = true;
            else t->arrived = true;
        }
        if (stepped_.empty()) return;
        // In the order they were asked: each due one is handed over now, waited for when late.
        std::erase_if(stepped_, [&](const TransferPtr& t) {
            if (t->done) return true;
            if (t->cancelled.load()) return true;  // nobody waits for it any more
            if (!force && t->dueFrame > Time::frameCount) return false;
            if (!t->arrived) WaitFor(t);
            t->done = true;
            return true;
        });
    }

    // Blocks until `t` has arrived (stepped time only). A server that never answers must not hang
    // the run: after a minute the transfer is cancelled and reported so.
    void WaitFor(const TransferPtr& t) {
        // Uses the steady clock, since the engine's own time does not advance while this blocks.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::unique_lock lock(mutex_);
        while (!t->arrived) {
            // Collects every finished transfer, not just `t`, because the one waited for may sit
            // behind others in the queue.
            for (auto it = completed_.begin(); it != completed_.end();) {
                if ((*it)->dueFrame < 0) (*it)->done = true;
                else (*it)->arrived = true;
                it = completed_.erase(it);
            }
            if (t->arrived) break;
            if (!running_ || std::chrono::steady_clock::now() > giveUp) {
                // Cancel takes the same mutex, which is not recursive, so it must be released
                // first.
                lock.unlock();
                if (running_) Cancel(t);
                t->success = false;
                t->status = 0;
                t->error = "No answer within a minute (stepped time waits for every answer)";
                t->arrived = true;
                return;
            }
            // Waits in short slices, so the deadline is checked even if no completion ever
            // signals.
            arrivedCv_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    int InFlight() const { return inFlight_.load(); }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (!running_) return;
            stop_ = true;
        }
        curl_multi_wakeup(multi_);
        // Joined without the mutex, because Run takes it on its way out and would otherwise block
        // for ever.
        thread_.join();
        std::lock_guard lock(mutex_);
        running_ = false;
        stop_ = false;
        // Closes the cached connections too; the next Start makes a fresh multi handle.
        for (CURL* e : pool_) curl_easy_cleanup(e);
        pool_.clear();
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
        // Whatever was still queued never started: report it as cancelled.
        for (auto& t : toAdd_) {
            Release(*t);
            Finish(t, "Request cancelled");
        }
        toAdd_.clear();
        toCancel_.clear();
    }

    ~NetThread() {
        Stop();
        for (CURL* e : pool_) curl_easy_cleanup(e);
        if (multi_) curl_multi_cleanup(multi_);
        if (globalInit_) curl_global_cleanup();
    }

private:
    NetThread() = default;

    // Starts the thread on the first request, and again after a Stop. The global curl setup is
    // done once and kept until the destructor.
    void EnsureRunning() {
        std::lock_guard lock(mutex_);
        if (running_) return;
        if (!globalInit_) {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            globalInit_ = true;
        }
        if (!multi_) {
            multi_ = curl_multi_init();
            // Modest parallelism per host; HTTP/2 multiplexes over one connection anyway.
            curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
            curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
        }
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }

    // Called with mutex_ held or from the network thread before handing over.
    void Finish(const TransferPtr& t, std::string error) {
        t->success = false;
        t->error = std::move(error);
        completed_.push_back(t);
        inFlight_.fetch_sub(1);
        arrivedCv_.notify_all();
    }

    // Reuses a handle that Release has reset, and creates one only when the pool is empty.
    CURL* TakeEasy() {
        if (!pool_.empty()) {
            CURL* e = pool_.back();
            pool_.pop_back();
            return e;
        }
        return curl_easy_init();
    }

    // Copes with a record that was only partly set up. The easy handle leaves the multi handle and
    // is reset first, because until then it refers to the header list and URL freed after it.
    void Release(Transfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi_, t.easy);
            curl_easy_reset(t.easy);
            pool_.push_back(t.easy);
            t.easy = nullptr;
        }
        if (t.headerList) curl_slist_free_all(t.headerList);
        t.headerList = nullptr;
        if (t.curlUrl) curl_url_cleanup(t.curlUrl);
        t.curlUrl = nullptr;
    }

    bool Setup(Transfer& t) {
        t.easy = TakeEasy();
        if (!t.easy) return false;
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_CURLU, t.curlUrl);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed, so no address is contacted that CheckUrl has not seen. A 302
        // comes back as status 302 with success false.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for its timeouts, which do not mix with threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        // Lets Run get from a finished easy handle back to its transfer.
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        // A loopback peer is this machine: never send it through a configured proxy.
        if (t.loopback) curl_easy_setopt(e, CURLOPT_PROXY, "");
        if (t.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, t.timeoutMs);

        const std::string& m = t.method;
        // GET and HEAD send no body, even if SetBody was called.
        if (m == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (m == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // POSTFIELDS makes the request a POST; the custom name changes just the word in the
            // request line. A DELETE with an empty body skips the fields and goes out without one.
            if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
            if (!t.body.empty() || m == "POST" || m == "PUT" || m == "PATCH") {
                // Not copied by curl: the body lives in the transfer until it is released.
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
            }
        }
        // No "Expect: 100-continue" round trip for bodies.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        for (const auto& h : t.headers) t.headerList = curl_slist_append(t.headerList, h.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        return curl_multi_add_handle(multi_, e) == CURLM_OK;
    }

    // Must run before Release, which gives up the easy handle that the status is read from.
    void Complete(Transfer& t, CURLcode code) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        t.status = status;
        if (code == CURLE_OK) {
            t.success = status >= 200 && status < 300;
            // The body stays in `text` for an HTTP error too: a 404 has status 404, its status
            // line as the error and the server's page as the text.
            if (!t.success) t.error = t.statusLine.empty() ? "HTTP " + std::to_string(status) : t.statusLine;
        } else if (t.tooLarge) {
            t.success = false;
            t.text.clear();
            t.error = "Response larger than " + std::to_string(t.maxResponseBytes) + " bytes";
        } else {
            t.success = false;
            t.error = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
        }
    }

    void Run() {
        // Owns the records while curl holds raw pointers to them, to their body and to their error
        // buffer.
        std::unordered_map<Transfer*, TransferPtr> active;
        while (true) {
            std::vector<TransferPtr> add, cancel;
            {
                std::lock_guard lock(mutex_);
                // Leaves before taking the queues, so transfers not yet added stay in toAdd_ for
                // Stop to report.
                if (stop_) break;
                add.swap(toAdd_);
                cancel.swap(toCancel_);
            }
            // Cancels come before adds. A transfer queued and cancelled in the same round is not
            // active yet, is skipped here and then dropped by the cancelled check below.
            for (auto& t : cancel) {
                auto it = active.find(t.get());
                if (it == active.end()) continue;  // finished or never added
                Release(*t);
                active.erase(it);
                inFlight_.fetch_sub(1);
            }
            for (auto& t : add) {
                if (t->cancelled.load()) {
                    Release(*t);
                    inFlight_.fetch_sub(1);
                    continue;
                }
                if (!Setup(*t)) {
                    Release(*t);
                    std::lock_guard lock(mutex_);
                    Finish(t, "Cannot start the transfer");
                    continue;
                }
                active.emplace(t.get(), t);
            }
            int runningHandles = 0;
            curl_multi_perform(multi_, &runningHandles);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* raw = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
                auto it = active.find(raw);
                if (it == active.end()) continue;
                // A copy is needed: the map may hold the last reference, and erasing the entry
                // would destroy the record.
                TransferPtr t = it->second;
                active.erase(it);
                // Reads the result out of msg first; msg is no longer valid once Release removes
                // the handle.
                Complete(*t, msg->data.result);
                Release(*t);
                std::lock_guard lock(mutex_);
                // The cancel came in while the transfer was finishing, so its result is dropped.
                if (t->cancelled.load()) {
                    inFlight_.fetch_sub(1);
                    continue;
                }
                completed_.push_back(std::move(t));
                inFlight_.fetch_sub(1);
                arrivedCv_.notify_all();
            }
            // Sleeps until a socket is ready, a wakeup arrives or a second passes. curl remembers
            // a wakeup sent before the poll, so work queued since the swap is picked up without
            // delay.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Stopping: everything still active is cancelled.
        std::lock_guard lock(mutex_);
        for (auto& [raw, t] : active) {
            Release(*t);
            Finish(t, "Request cancelled");
        }
    }

    std::mutex mutex_;
    std::condition_variable arrivedCv_;
    std::vector<TransferPtr> stepped_;  // main thread
    std::vector<TransferPtr> toAdd_;
    std::vector<TransferPtr> toCancel_;
    std::vector<TransferPtr> completed_;
    std::vector<CURL*> pool_;  // network thread (and the destructor)
    std::thread thread_;
    CURLM* multi_ = nullptr;
    // Counts transfers from Start until they leave the network thread. Completed ones waiting for
    // Dispatch are no longer included, nor are requests that Send refused.
    std::atomic<int> inFlight_{0};
    bool running_ = false;
    bool stop_ = false;
    bool globalInit_ = false;
    int lastDispatchFrame_ = 0;    // main thread
    bool dispatchedOnce_ = false;  // main thread
};

}  // namespace

HttpRequest::HttpRequest(std::string method, std::string url) : t_(std::make_shared<Transfer>()) {
    t_->method = std::move(method);
    // Setup compares with upper-case names and Send accepts only upper-case letters, "-" and "_",
    // so "patch" has to become "PATCH" here.
    for (auto& c : t_->method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    t_->url = std::move(url);
}

HttpRequest::~HttpRequest() {
    // A moved-from request has no record, hence the null test.
    if (t_ && t_->sent && !t_->done) NetThread::Get().Cancel(t_);
}

HttpRequest::HttpRequest(HttpRequest&& o) noexcept = default;

HttpRequest& HttpRequest::operator=(HttpRequest&& o) noexcept {
    if (this != &o) {
        // The request being replaced is cancelled just as if it had been destroyed.
        if (t_ && t_->sent && !t_->done) NetThread::Get().Cancel(t_);
        t_ = std::move(o.t_);
    }
    return *this;
}

void HttpRequest::SetHeader(std::string name, std::string value) {
    // Headers are appended, not replaced: setting one name twice sends two lines.
    if (t_->sent) return;
    // A header line cannot carry line breaks; drop them rather than let a value inject headers.
    auto clean = [](std::string& s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
    };
    clean(name);
    clean(value);
    // curl sends "Name:" (no value) as "remove this header"; "Name;" sends it empty.
    t_->headers.push_back(value.empty() ? name + ";" : name + ": " + value);
}

void HttpRequest::SetBody(std::string body) {
    if (!t_->sent) t_->body = std::move(body);
}

void HttpRequest::SetTimeout(double seconds) {
    // A positive value gives at least 1 ms, because 0 means no limit: 1.5 becomes 1500 and 0.0004
    // becomes 1. Zero or less removes the limit.
    if (!t_->sent) t_->timeoutMs = seconds > 0 ? std::max(1L, static_cast<long>(seconds * 1000.0)) : 0;
}

void HttpRequest::SetMaxResponseBytes(std::size_t bytes) {
    if (!t_->sent) t_->maxResponseBytes = bytes;
}

// Works once; a second call changes nothing. A refused method or URL makes the request done at
// once with its error set, without involving the network thread.
HttpRequest& HttpRequest::Send() {
    if (t_->sent) return *this;
    t_->sent = true;
    std::string why;
    bool loopback = false;
    // The method goes into the request line as it stands: only an HTTP token may pass.
    bool methodOk = !t_->method.empty() && std::all_of(t_->method.begin(), t_->method.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
    CURLU* u = nullptr;
    if (!methodOk)
        why = "invalid HTTP method \"" + t_->method + "\"";
    else
        u = CheckUrl(t_->url, loopback, &why);
    if (!u) {
        t_->success = false;
        t_->status = 0;
        t_->error = why;
        t_->done = true;
        return *this;
    }
    t_->curlUrl = u;
    t_->loopback = loopback;
    if (Time::realtimeIsStepped) {
        // The due frame is fixed now, by the frame of asking, and everything in the record must be
        // written before Start hands it over.
        t_->dueFrame = static_cast<std::int64_t>(Time::frameCount) + HttpClient::kSteppedAnswerFrames;
        NetThread::Get().Track(t_);
    }
    NetThread::Get().Start(t_);
    return *this;
}

bool HttpRequest::Poll() {
    if (!t_->done && t_->sent) NetThread::Get().Dispatch(false);
    return t_->done;
}

bool HttpRequest::isDone() const { return t_->done; }

// Makes the request done immediately, without waiting for the network thread. One that was not
// sent can no longer be sent, and a finished one keeps its result.
void HttpRequest::Abort() {
    if (!t_->sent) {
        t_->sent = true;
    } else if (t_->done) {
        return;
    } else {
        NetThread::Get().Cancel(t_);
        // The network thread may still hold it; the request gets a fresh record for its outcome.
        auto fresh = std::make_shared<Transfer>();
        fresh->method = t_->method;
        fresh->url = t_->url;
        fresh->sent = true;
        t_ = std::move(fresh);
    }
    t_->success = false;
    t_->status = 0;
    t_->error = "Request cancelled";
    t_->done = true;
}

bool HttpRequest::success() const { return t_->success; }
long HttpRequest::statusCode() const { return t_->status; }
const std::string& HttpRequest::error() const { return t_->error; }
const std::string& HttpRequest::text() const { return t_->text; }
// Empty until done, since the network thread may still be appending. The text moves out, so text()
// does not hold it afterwards.
std::string HttpRequest::TakeText() { return t_->done ? std::move(t_->text) : std::string(); }
const std::vector<std::pair<std::string, std::string>>& HttpRequest::responseHeaders() const {
    return t_->responseHeaders;
}
const std::string& HttpRequest::method() const { return t_->method; }
const std::string& HttpRequest::url() const { return t_->url; }

void HttpClient::DispatchCompletions() { NetThread::Get().Dispatch(false); }
void HttpClient::Shutdown() {
    // The order matters: Stop turns unfinished transfers into cancelled ones, and the forced
    // Dispatch then marks them done even if this frame was already dispatched. A later Send starts
    // the thread again.
    NetThread::Get().Stop();
    NetThread::Get().Dispatch(true);
}
int HttpClient::InFlight() { return NetThread::Get().InFlight(); }

// Runs the same check as Send, so a caller can test a URL beforehand and get the same reason text.
bool HttpClient::IsAllowedUrl(std::string_view url, std::string* why) {
    bool loopback = false;
    CURLU* u = CheckUrl(url, loopback, why);
    if (!u) return false;
    curl_url_cleanup(u);
    return true;
}

}  // namespace vq
