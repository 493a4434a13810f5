// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JACK server of a test's own: `jackd -n NAME -d dummy -r RATE -p PERIOD` under a name no
// other server on the machine has at the time, in synchronous mode (each cycle waits for every
// client, so that a loaded machine delays the graph instead of dropping a client's cycle) and
// without realtime scheduling. It is stopped when the object goes.

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class JackServer {
public:
    JackServer(int rate, int period)
    {
        std::string jackd = findProgram("jackd");
        if (jackd.empty()) {
            problem_ = "jackd is not installed (Debian's jackd2 package; scripts/setup.sh test installs it)";
            return;
        }
        // libjack keeps a registry of eight servers per user and frees an entry of a server that
        // died without unregistering only when a server of the same name starts. A few fixed names
        // (the live tests run one at a time) therefore never fill it, whatever ended before; a name
        // still in use by a running server is passed over.
        for (int attempt = 0; attempt < kNames; ++attempt) {
            name_ = "drovask-test-" + std::to_string(attempt);
            logPath_ = "/tmp/" + name_ + "-" + std::to_string(getpid()) + ".log";
            if (!reachable(name_) && launch(jackd, rate, period))
                return;
        }
    }

    ~JackServer() { stop(); std::remove(logPath_.c_str()); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Empty when the server runs; otherwise why it does not.
    const std::string& problem() const { return problem_; }
    const std::string& name() const { return name_; }

    // Ends the server (SIGTERM, then SIGKILL after 15 s: a server killed leaves its registry entry).
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Sends the server a signal (SIGSTOP, SIGCONT, SIGKILL ...).
    void signal(int number) const
    {
        if (pid_ > 0)
            kill(pid_, number);
    }

    std::string log() const
    {
        std::ifstream file(logPath_);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Runs a JACK tool (jack_bufsize, ...) against this server; its exit code.
    int runTool(const std::vector<std::string>& words) const
    {
        std::string program = findProgram(words[0]);
        if (program.empty())
            return 127;
        std::vector<std::string> args = words;
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string server = "JACK_DEFAULT_SERVER=" + name_;
        char noStart[] = "JACK_NO_START_SERVER=1";
        char* environment[] = {server.data(), noStart, nullptr};
        int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t child = fork();
        if (child == 0) {
            dup2(quiet, STDOUT_FILENO);
            execve(program.c_str(), argv.data(), environment);
            _exit(127);
        }
        close(quiet);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    static std::string findProgram(const std::string& program)
    {
        const char* path = std::getenv("PATH");
        std::stringstream folders(std::string(path != nullptr ? path : "/bin") + ":/usr/bin:/usr/sbin");
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        return "";
    }

private:
    static constexpr int kNames = 4;

    bool launch(const std::string& jackd, int rate, int period)
    {
        std::vector<std::string> args = {jackd, "--no-realtime", "--sync", "--timeout", "5000", "-n", name_,
                                         "-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(period)};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int logFile = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // A test that dies still stops its server, which then unregisters itself.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(126);
            dup2(logFile, STDOUT_FILENO);
            dup2(logFile, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(logFile);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                problem_ += "jackd -n " + name_ + " exited at start-up (" + describeStatus(status) + "); it said:\n" +
                            log() + "\n";
                std::remove(logPath_.c_str());
                return false;
            }
            if (reachable(name_)) {
                problem_.clear();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        problem_ += "jackd -n " + name_ + " did not accept clients within 15 s; it said:\n" + log() + "\n";
        stop();
        std::remove(logPath_.c_str());
        return false;
    }

    // True when a server of that name accepts a client.
    static bool reachable(const std::string& name)
    {
        jack_status_t status{};
        jack_client_t* probe =
            jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name.c_str());
        if (probe == nullptr)
            return false;
        jack_client_close(probe);
        return true;
    }

    static std::string describeStatus(int status)
    {
        if (WIFEXITED(status))
            return "exit " + std::to_string(WEXITSTATUS(status));
        return "signal " + std::to_string(WTERMSIG(status));
    }

    std::string name_;
    std::string logPath_;
    std::string problem_;
    pid_t pid_ = -1;
};
