// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `drovask live` as a child process: its standard input a pipe the test writes commands to, its
// output collected in files the test can read while it runs.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LiveProcess {
public:
    // Starts DROVASK_TOOL_PATH with "live" and args; environment entries are NAME=VALUE added to
    // the test's own. With stdinFromNull, standard input is /dev/null instead of the pipe.
    LiveProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                bool stdinFromNull = false)
    {
        // A child that ended must not end the test through a write to its input.
        ::signal(SIGPIPE, SIG_IGN);
        static int serial = 0;
        base_ = "/tmp/drovask-live-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        std::vector<std::string> words = {DROVASK_TOOL_PATH, "live"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable)
            variables.emplace_back(*variable);
        variables.insert(variables.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int toChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0)
            return;
        int in = stdinFromNull ? open("/dev/null", O_RDONLY | O_CLOEXEC) : toChild[0];
        int out = open((base_ + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open((base_ + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(toChild[0]);
        if (stdinFromNull) {
            close(in);
            close(toChild[1]);
        } else {
            input_ = toChild[1];
        }
        close(out);
        close(err);
    }

    ~LiveProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeInput();
        std::remove((base_ + ".stdout").c_str());
        std::remove((base_ + ".stderr").c_str());
    }
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    // Writes line and, unless lineBreak is false, its line break.
    void send(const std::string& line, bool lineBreak = true)
    {
        std::string text = line + (lineBreak ? "\n" : "");
        if (input_ >= 0 && write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            closeInput();
    }

    void closeInput()
    {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }

    void signal(int number) const
    {
        if (pid_ > 0)
            kill(pid_, number);
    }

    std::string out() const { return read(".stdout"); }
    std::string err() const { return read(".stderr"); }

    // Waits until standard output holds text (true) or the time is up or the process ended.
    bool waitForOutput(const std::string& text, double seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (out().find(text) != std::string::npos)
                return true;
            if (!running())
                return out().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        record(status);
        return false;
    }

    // Waits for the end; the exit code, or -1 when it did not end in time (it is then killed) or
    // ended by a signal.
    int wait(double seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        return exitCode_;
    }

    // What it said, for assertion messages.
    std::string describe() const { return "stdout:\n" + out() + "\nstderr:\n" + err(); }

private:
    void record(int status)
    {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }

    std::string read(const char* suffix) const
    {
        std::ifstream file(base_ + suffix);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string base_;
    pid_t pid_ = -1;
    int input_ = -1;
    int exitCode_ = -1;
};
