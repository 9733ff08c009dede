#include "platform/storage/FileIO.h"

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vq {

namespace fs = std::filesystem;

namespace {
std::string ErrnoText(const char* what, const fs::path& p) {
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}
}  // namespace

Result<std::string> ReadFileText(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result<std::string>::Fail(ErrnoText("cannot open", path));
    std::string out;
    char buf[16384];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string err = ErrnoText("cannot read", path);
            ::close(fd);
            return Result<std::string>::Fail(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Result<std::string>::Ok(std::move(out));
}

namespace {
std::atomic<bool> g_scratch{false};
}  // namespace

void SetScratchWrites(bool on) { g_scratch.store(on, std::memory_order_relaxed); }

bool WriteFileAtomic(const fs::path& path, std::string_view data, std::string* error) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        SetError(error, "cannot create folder " + dir.string() + ": " + ec.message());
        return false;
    }
    // One fixed temporary name per target: concurrent writers of the same file are serialised by the
    // caller, and a leftover from a crash is simply overwritten.
    fs::path tmp = path;
    tmp += ".tmp";
    // O_NOFOLLOW: a link planted at the temporary name must not redirect the write elsewhere.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        SetError(error, ErrnoText("cannot create", tmp));
        return false;
    }
    if (!WriteAll(fd, data) || (!g_scratch.load(std::memory_order_relaxed) && ::fsync(fd) != 0)) {
        SetError(error, ErrnoText("cannot write", tmp));
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        SetError(error, ErrnoText("cannot close", tmp));
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        SetError(error, ErrnoText("cannot replace", path));
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename is durable only once the folder's entry is on disk.
    if (g_scratch.load(std::memory_order_relaxed)) return true;
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

fs::path MoveAside(const fs::path& path, std::string* error) {
    std::error_code ec;
    for (int n = 1; n < 10000; ++n) {
        fs::path aside = path;
        aside += ".corrupt-" + std::to_string(n);
        if (fs::exists(aside, ec)) continue;
        // link + unlink would refuse to overwrite, but rename is enough: we just checked, and the
        // data folder belongs to this app alone.
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            SetError(error, ErrnoText("cannot rename", path));
            return {};
        }
        return aside;
    }
    SetError(error, "no free name to move " + path.string() + " aside");
    return {};
}

}  // namespace vq
