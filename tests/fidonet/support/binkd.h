// Real binkd mailers on 127.0.0.1 for the tests: a called node (server only, at the BBS's
// address, with its own inbound) and a caller whose Binkley outbound is the one the requests are
// written into. The caller polls once and quits when its queue is empty.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace tolvane::test {

class Binkd {
  public:
    static std::filesystem::path Binary() {
        for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"})
            if (std::filesystem::exists(p)) return p;
        return {};
    }

    // A free TCP port of 127.0.0.1 (asked from the system, then released).
    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(fd);
        return port;
    }

    // A mailer of `address` with its files under `root`: the configuration, the log and the
    // inbound; `outbound` is its Binkley outbound for zone 2. `listenPort` 0: no server. `peer` and
    // `peerPort`: the node it may call.
    Binkd(const std::filesystem::path& root, const std::string& address,
          const std::filesystem::path& outbound, int listenPort, const std::string& peer = {},
          int peerPort = 0)
        : root_(root), port_(listenPort) {
        std::filesystem::create_directories(root_ / "inb");
        std::filesystem::create_directories(outbound);
        const std::string r = root_.string();
        std::string c;
        c += "log " + r + "/binkd.log\nloglevel 6\nconlog 0\n";
        c += "domain fidonet " + outbound.string() + " 2\n";
        c += "address " + address + "@fidonet\n";
        c += "sysname \"Tolvane test\"\nlocation \"Test\"\nsysop \"Test Sysop\"\n";
        c += "nodeinfo 115200,TCP,BINKP\n";
        c += "inbound " + r + "/inb\ninbound-nonsecure " + r + "/inb\n";
        c += "temp-inbound " + r + "/inb\n";
        c += "call-delay 1\nrescan-delay 1\n";
        if (listenPort) c += "iport " + std::to_string(listenPort) + "\n";
        if (!peer.empty())
            c += "node " + peer + "@fidonet 127.0.0.1:" + std::to_string(peerPort) + " -\n";
        WriteFile(root_ / "binkd.conf", c);
    }
    ~Binkd() { Stop(); }
    Binkd(const Binkd&) = delete;
    Binkd& operator=(const Binkd&) = delete;

    // Starts the server (binkd -s) and waits until its port takes connections.
    bool StartServer() {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string bin = Binary().string(), conf = (root_ / "binkd.conf").string();
            execl(bin.c_str(), bin.c_str(), "-s", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // One poll of everything in the outbound (binkd -p), bounded by a time-out.
    ProcessResult Poll() {
        return RunProcess("/usr/bin/timeout",
                          {"60", Binary().string(), "-p", (root_ / "binkd.conf").string()});
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::filesystem::path Inbound() const { return root_ / "inb"; }
    std::string Log() const {
        return std::filesystem::exists(root_ / "binkd.log") ? ReadFile(root_ / "binkd.log") : "";
    }

  private:
    std::filesystem::path root_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace tolvane::test
