// A program run in a detached tmux session (the real terminal): keys sent with send-keys, the
// screen read with capture-pane. Each session has its own tmux server socket, killed at the end.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace tolvane::test {

class TmuxSession {
  public:
    // Runs `argv` (the program first) with the extra environment, in an 80 x 25 xterm. After the
    // program ends the pane shows "EXIT=<code>" and stays.
    TmuxSession(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& workDir, int columns = 80, int rows = 25) {
        static std::atomic<int> counter{0};
        socket_ = "tolvane-browser-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        std::string command;
        for (const std::string& a : argv) command += Quote(a) + " ";
        command += "; echo EXIT=$?; sleep 600";
        std::vector<std::string> args{"-L",          socket_,
                                      "-f",          "/dev/null",
                                      "new-session", "-d",
                                      "-x",          std::to_string(columns),
                                      "-y",          std::to_string(rows),
                                      "-c",          workDir};
        for (const std::string& e : env) {
            args.push_back("-e");
            args.push_back(e);
        }
        args.push_back("-e");
        args.push_back("TERM=xterm-256color");
        args.push_back(command);
        started_ = RunProcess("/usr/bin/tmux", args).exitCode == 0;
    }
    ~TmuxSession() { RunProcess("/usr/bin/tmux", {"-L", socket_, "kill-server"}); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool Started() const { return started_; }

    std::string Capture() const {
        return RunProcess("/usr/bin/tmux", {"-L", socket_, "capture-pane", "-p", "-t", "0"}).out;
    }
    // Polls the screen until `text` appears (true) or the time-out passes (false).
    bool WaitFor(const std::string& text, int timeoutMs = 15000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Polls until `text` is gone.
    bool WaitGone(const std::string& text, int timeoutMs = 15000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Capture().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // tmux key names ("Down", "DC", "M-s", "Escape", "y").
    void Send(const std::vector<std::string>& keys) const {
        std::vector<std::string> args{"-L", socket_, "send-keys", "-t", "0"};
        args.insert(args.end(), keys.begin(), keys.end());
        RunProcess("/usr/bin/tmux", args);
    }

  private:
    static std::string Quote(const std::string& s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    std::string socket_;
    bool started_ = false;
};

}  // namespace tolvane::test
