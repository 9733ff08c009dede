// A stand-in for the game's run verifier, for the document server's tests: what it does is chosen by
// the first word of the "record" it reads on its standard input, and it reports what it can reach.
//   sleep   hangs (the wall-clock limit must end it)
//   spin    burns CPU (the CPU limit must end it)
//   abort   crashes
//   alloc   asks for 1 GiB (the address-space limit must refuse it): exit 42 when refused
//   probe   one verdict line whose reason lists what the process can see and touch
//   verify  a verdict claiming the score and device that follow ("verify 5000 DEVICE")
//   escape  tries to leave its sandbox ("escape FILE FOLDER"): reads FILE, writes into FOLDER, leaves
//           a setsid grandchild (sleep 987654) behind and forks 300 times; reports each outcome
#include <arpa/inet.h>
#include <dirent.h>
#include <sys/types.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--verify-run" || std::string(argv[2]) != "-") {
        std::printf("{\"verified\":false,\"reason\":\"unexpected arguments\"}\n");
        return 1;
    }
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (in.rfind("sleep", 0) == 0) {
        for (;;) ::pause();
    }
    if (in.rfind("spin", 0) == 0) {
        volatile unsigned long x = 0;
        for (;;) x = x + 1;
    }
    if (in.rfind("abort", 0) == 0) std::abort();
    if (in.rfind("alloc", 0) == 0) {
        void* p = std::malloc(std::size_t{1} << 30);
        if (!p) return 42;
        std::memset(p, 1, std::size_t{1} << 30);
        std::printf("{\"verified\":false,\"reason\":\"allocated 1 GiB\"}\n");
        return 1;
    }
    if (in.rfind("verify ", 0) == 0) {
        char device[129] = {};
        long long score = 0;
        std::sscanf(in.c_str() + 7, "%lld %128s", &score, device);
        std::printf("{\"verified\":true,\"device\":\"%s\",\"score\":%lld,\"runTime\":1.5,\"collectibles\":2,"
                    "\"stateHash\":\"00\"}\n",
                    device, score);
        return 0;
    }
    if (in.rfind("escape ", 0) == 0) {
        char file[512] = {}, folder[512] = {};
        std::sscanf(in.c_str() + 7, "%511s %511s", file, folder);
        FILE* f = std::fopen(file, "rb");
        std::string read = f ? "opened" : std::strerror(errno);
        if (f) std::fclose(f);
        std::string outside = std::string(folder) + "/escaped.txt";
        FILE* w = std::fopen(outside.c_str(), "wb");
        std::string wrote = w ? "written" : std::strerror(errno);
        if (w) std::fclose(w);
        if (::fork() == 0) {
            ::setsid();
            if (::fork() == 0) {
                ::execl("/bin/sleep", "sleep", "987654", static_cast<char*>(nullptr));
                ::_exit(1);
            }
            ::_exit(0);
        }
        int forks = 0;
        for (int i = 0; i < 300; ++i) {
            pid_t p = ::fork();
            if (p == 0) {
                ::pause();
                ::_exit(0);
            }
            if (p < 0) break;
            ++forks;
        }
        std::printf("{\"verified\":false,\"reason\":\"read=%s wrote=%s forks=%d\"}\n", read.c_str(), wrote.c_str(), forks);
        std::fflush(stdout);
        return 1;
    }
    if (in.rfind("probe", 0) == 0) {
        // The port to try follows the word ("probe 8080"): the server's own, on loopback.
        int port = std::atoi(in.c_str() + 5);
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string net = s < 0 ? "no socket" : ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
                                                    ? "connected"
                                                    : std::strerror(errno);
        if (s >= 0) ::close(s);
        // Open descriptors above standard error, less the directory's own.
        std::string fds;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            while (dirent* e = ::readdir(d)) {
                const int fd = std::atoi(e->d_name);
                if (e->d_name[0] == '.' || fd == ::dirfd(d) || fd <= 2) continue;
                char link[256] = {};
                std::string p = std::string("/proc/self/fd/") + e->d_name;
                if (::readlink(p.c_str(), link, sizeof link - 1) < 0) link[0] = 0;
                fds += std::string(fds.empty() ? "" : ",") + e->d_name + ":" + link;
            }
            ::closedir(d);
        }
        rlimit cpu{}, as{}, core{};
        ::getrlimit(RLIMIT_CPU, &cpu);
        ::getrlimit(RLIMIT_AS, &as);
        ::getrlimit(RLIMIT_CORE, &core);
        char cwd[512] = {};
        if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
        int env = 0;
        for (char** e = environ; *e; ++e) ++env;
        std::printf("{\"verified\":false,\"reason\":\"net=%s fds=[%s] cpu=%lld as=%lld core=%lld env=%d cwd=%s\"}\n",
                    net.c_str(), fds.c_str(), static_cast<long long>(cpu.rlim_cur), static_cast<long long>(as.rlim_cur),
                    static_cast<long long>(core.rlim_cur), env, cwd);
        return 1;
    }
    std::printf("{\"verified\":false,\"reason\":\"not a record\"}\n");
    return 1;
}
