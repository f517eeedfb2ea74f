// The real terminal for end-to-end tests: the built program in a detached tmux session (its own
// server socket, killed at the end), keys sent with send-keys, the screen read with capture-pane
// (as text, or with its colour sequences), resizes, and tmux's view of the terminal modes.
// Every wait polls until the screen shows what is expected, with a generous time-out.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace tolvane::test {

class TmuxTerminal {
  public:
    // Runs `argv` in `workDir` with TERM=xterm-256color and the extra environment. Before the
    // program the pane shows "BEFORE-RUN"; after it ends "EXIT=<code>", and the pane stays.
    // With `jobControl` the program runs as a job of an interactive bash: a Ctrl-Z stops it
    // ("STOPPED=<code>" is shown) and the shell's "fg" brings it back once the test has created
    // the file ".resume" in `workDir`.
    TmuxTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& workDir, int columns = 80, int rows = 25,
                 bool jobControl = false) {
        // The process id alone could meet a server that a crashed earlier run with the same id
        // left behind (its pane sleeps for minutes): a random part makes the name new each time.
        static std::atomic<int> counter{0};
        static const unsigned salt = std::random_device{}();
        socket_ = "tolvane-term-" + std::to_string(getpid()) + "-" + std::to_string(salt) + "-" +
                  std::to_string(counter++);
        std::string program;
        for (const std::string& a : argv) program += Quote(a) + " ";
        std::string command = "echo BEFORE-RUN; " + program + "; echo EXIT=$?; exec sleep 600";
        if (jobControl)
            command = "exec bash --norc --noprofile -i -c " +
                      Quote("set -m; trap : INT; " + program +
                            "; echo STOPPED=$?; while [ ! -e .resume ]; do sleep 0.05; done; fg; "
                            "echo EXIT=$?; exec sleep 600");
        std::vector<std::string> args{"-L",          socket_,
                                      "-f",          "/dev/null",
                                      "new-session", "-d",
                                      "-x",          std::to_string(columns),
                                      "-y",          std::to_string(rows),
                                      "-c",          workDir,
                                      "-e",          "TERM=xterm-256color"};
        for (const std::string& e : env) {
            args.push_back("-e");
            args.push_back(e);
        }
        args.push_back(command);
        started_ = Tmux(args).exitCode == 0;
    }
    ~TmuxTerminal() { Tmux({"-L", socket_, "kill-server"}); }
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    bool Started() const { return started_; }

    std::string Capture() const {
        return Tmux({"-L", socket_, "capture-pane", "-p", "-t", "0"}).out;
    }
    // With the colour sequences (capture-pane -e).
    std::string CaptureColours() const {
        return Tmux({"-L", socket_, "capture-pane", "-p", "-e", "-t", "0"}).out;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(Capture());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // A tmux format of the pane ("#{alternate_on}", "#{cursor_flag}"...).
    std::string Format(const std::string& format) const {
        std::string out = Tmux({"-L", socket_, "display-message", "-p", "-t", "0", format}).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    // Polls until `ok(screen)` holds; false at the time-out.
    bool WaitUntil(const std::function<bool(const std::string&)>& ok, int timeoutMs = 20000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (ok(Capture())) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    bool WaitFor(const std::string& text, int timeoutMs = 20000) const {
        return WaitUntil([&](const std::string& s) { return s.find(text) != std::string::npos; },
                         timeoutMs);
    }
    bool WaitGone(const std::string& text, int timeoutMs = 20000) const {
        return WaitUntil([&](const std::string& s) { return s.find(text) == std::string::npos; },
                         timeoutMs);
    }

    // tmux key names ("Enter", "Tab", "Escape", "C-y").
    void Keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> args{"-L", socket_, "send-keys", "-t", "0"};
        args.insert(args.end(), keys.begin(), keys.end());
        Tmux(args);
    }
    // Text typed as it stands (UTF-8).
    void Type(const std::string& text) const {
        Tmux({"-L", socket_, "send-keys", "-t", "0", "-l", text});
    }
    // Raw bytes as a terminal would send them (hex pairs, send-keys -H).
    void Bytes(const std::string& bytes) const {
        std::vector<std::string> args{"-L", socket_, "send-keys", "-t", "0", "-H"};
        char hex[4];
        for (unsigned char c : bytes) {
            snprintf(hex, sizeof hex, "%02x", c);
            args.push_back(hex);
        }
        Tmux(args);
    }
    // A tmux command on this session's server ({"set", "-s", "extended-keys", "on"}).
    void Options(const std::vector<std::string>& command) const {
        std::vector<std::string> args{"-L", socket_};
        args.insert(args.end(), command.begin(), command.end());
        Tmux(args);
    }
    void Resize(int columns, int rows) const {
        Tmux({"-L", socket_, "resize-window", "-t", "0", "-x", std::to_string(columns), "-y",
              std::to_string(rows)});
    }

    // The program's process: the child of the pane's shell.
    pid_t ProgramPid() const {
        std::string shell = Format("#{pane_pid}");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        pid_t pid = 0;
        children >> pid;
        return pid;
    }

  private:
    static ProcessResult Tmux(const std::vector<std::string>& args) {
        return RunProcess("/usr/bin/tmux", args);
    }
    static std::string Quote(const std::string& s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    std::string socket_;
    bool started_ = false;
};

}  // namespace tolvane::test
