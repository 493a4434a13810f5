// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle's latency as a JACK graph sees it through Debian's jalv (1.6), which reads the
// latency port only when it carries lv2:reportsLatency and then adds the figure to the capture
// latency of its own inputs. On a real JACK server (jackd's dummy backend), with both of jalv's
// inputs fed by the system capture ports, each input must report their capture latency plus the
// chain's delay: 189 frames at 44.1 and 48 kHz, 378 at 96 kHz. The same bundle with the
// designation alone gets nothing added, which is what the property is there for.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/ScratchFolder.h"
#include "lv2/Lv2Host.h"
#include "lv2/ProgramPath.h"
#include "support/JackServer.h"

namespace {

constexpr const char* kClientName = "drovask-jalv";
constexpr int kPeriod = 256;

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// jalv's console build on the bundles under lv2Path, as a JACK client of server; its standard
// input stays open (jalv reads commands from it and ends at its end) until the object goes.
class JalvProcess {
public:
    JalvProcess(const std::string& jalv, const std::string& server, const std::string& lv2Path,
                const std::string& logPath)
        : logPath_(logPath)
    {
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0)
            return;
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(126);
            dup2(input[0], STDIN_FILENO);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            setenv("LV2_PATH", lv2Path.c_str(), 1);
            setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
            setenv("JACK_NO_START_SERVER", "1", 1);
            execl(jalv.c_str(), jalv.c_str(), "-n", kClientName, lv2_test::kPluginUri, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        close(log);
        stdin_ = input[1];
    }
    ~JalvProcess()
    {
        if (stdin_ >= 0)
            close(stdin_);
        if (pid_ <= 0)
            return;
        for (int signal : {0, SIGTERM, SIGKILL}) {
            if (signal != 0)
                kill(pid_, signal);
            for (int i = 0; i < 100; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    JalvProcess(const JalvProcess&) = delete;
    JalvProcess& operator=(const JalvProcess&) = delete;

    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string said() const { return readFile(logPath_); }

private:
    std::string logPath_;
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// The test's own client on the server, through which it connects ports and reads latencies. Its
// input hears jalv's first output: the chain's output is never exactly zero (it carries the
// anti-denormal offset even in silence), so a sample that is not zero shows that jalv has run
// the plug-in, which is when jalv reads the latency port.
class Observer {
public:
    explicit Observer(const std::string& server)
    {
        jack_status_t status{};
        client_ = jack_client_open("drovask-observer",
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
        if (client_ == nullptr)
            return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (in_ == nullptr || jack_set_process_callback(client_, process, this) != 0 || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Observer()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    bool open() const { return client_ != nullptr; }
    std::string input() const { return jack_port_name(in_); }

    bool waitForPort(const std::string& name, double seconds) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (jack_port_by_name(client_, name.c_str()) == nullptr) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool waitForSound(double seconds) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!heard_.load()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Connects, trying again for a few seconds: a client's ports appear before the client is
    // active, and JACK refuses to connect the ports of a client that is not.
    bool connect(const std::string& from, const std::string& to) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (jack_connect(client_, from.c_str(), to.c_str()) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    jack_latency_range_t captureLatency(const std::string& port) const
    {
        jack_latency_range_t range{0, 0};
        if (jack_port_t* found = jack_port_by_name(client_, port.c_str()))
            jack_port_get_latency_range(found, JackCaptureLatency, &range);
        return range;
    }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        Observer& observer = *static_cast<Observer*>(self);
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(observer.in_, frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
            if (samples[i] != 0.0f)
                observer.heard_.store(true);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::atomic<bool> heard_{false};
};

std::string describe(const jack_latency_range_t& range)
{
    return "[" + std::to_string(range.min) + ", " + std::to_string(range.max) + "]";
}

struct Measured {
    std::string problem;             // empty when the graph could be set up
    jack_latency_range_t upstream{};  // system:capture_1 and _2 (the same)
    jack_latency_range_t inputs[2]{};
};

bool settled(const Measured& measured, jack_nframes_t expected)
{
    for (const jack_latency_range_t& input : measured.inputs)
        if (input.min != measured.upstream.min + expected || input.max != measured.upstream.max + expected)
            return false;
    return true;
}

// Runs jalv on the bundles under lv2Path at rate, feeds its inputs from the system capture ports
// and, once jalv has run the plug-in, reads the capture latency of its inputs when it has settled
// on upstream + expected, or after a second for a bundle that never gets there.
Measured measure(const std::string& lv2Path, int rate, jack_nframes_t expected)
{
    Measured result;
    const std::string jalv = lv2_test::findProgram("jalv");
    if (jalv.empty()) {
        result.problem = lv2_test::missingProgram("jalv", "jalv");
        return result;
    }
    JackServer server(rate, kPeriod);
    if (!server.problem().empty()) {
        result.problem = server.problem();
        return result;
    }
    ScratchFolder scratch;
    JalvProcess process(jalv, server.name(), lv2Path, scratch / "jalv.log");
    Observer observer(server.name());
    const std::string client = kClientName;
    const std::string in[2] = {client + ":in_1", client + ":in_2"};
    if (!observer.open() || !observer.waitForPort(in[0], 20) || !observer.waitForPort(in[1], 5) ||
        !observer.waitForPort(client + ":out_1", 5)) {
        result.problem = "jalv's ports did not appear; jalv said:\n" + process.said() + "\njackd said:\n" + server.log();
        return result;
    }
    for (int i = 0; i < 2; ++i)
        if (!observer.connect("system:capture_" + std::to_string(i + 1), in[i]))
            result.problem += "cannot connect system:capture_" + std::to_string(i + 1) + " to " + in[i] + "\n";
    if (!observer.connect(client + ":out_1", observer.input()))
        result.problem += "cannot connect " + client + ":out_1 to the observer\n";
    if (!result.problem.empty()) {
        result.problem += "jalv said:\n" + process.said() + "\njackd said:\n" + server.log();
        return result;
    }
    if (!observer.waitForSound(10)) {
        result.problem = "jalv gave no output in 10 s; it said:\n" + process.said();
        return result;
    }
    result.upstream = observer.captureLatency("system:capture_1");
    // jalv reads the latency port after a run and then has JACK recompute the graph's latencies.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(expected != 0 ? 5 : 1);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int i = 0; i < 2; ++i)
            result.inputs[i] = observer.captureLatency(in[i]);
    } while (std::chrono::steady_clock::now() < deadline && (expected == 0 || !settled(result, expected)));
    if (!process.running())
        result.problem = "jalv stopped; it said:\n" + process.said();
    return result;
}

TEST(Lv2Jalv, InputsReportTheCaptureLatencyUpstreamPlusTheChainDelay)
{
    struct Case {
        int rate;
        jack_nframes_t delay;
    };
    for (const Case& c : {Case{44100, 189}, Case{48000, 189}, Case{96000, 378}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        const Measured measured = measure(DROVASK_LV2_PATH, c.rate, c.delay);
        ASSERT_EQ(measured.problem, "");
        EXPECT_EQ(measured.upstream.min, static_cast<jack_nframes_t>(kPeriod)) << "the dummy backend's capture latency";
        EXPECT_EQ(measured.upstream.max, measured.upstream.min);
        for (const jack_latency_range_t& input : measured.inputs) {
            EXPECT_EQ(input.min, measured.upstream.min + c.delay) << describe(input);
            EXPECT_EQ(input.max, measured.upstream.max + c.delay) << describe(input);
        }
    }
}

TEST(Lv2Jalv, WithTheDesignationAloneJalvAddsNothing)
{
    // The bundle as it was before the latency port carried the property.
    ScratchFolder scratch;
    const std::string copy = scratch / "Drovask_fixed.lv2";
    std::filesystem::copy(DROVASK_LV2_BUNDLE, copy);
    std::string description = readFile(copy + "/Drovask_fixed.ttl");
    const std::string property = "lv2:reportsLatency , ";
    const std::size_t at = description.find(property);
    ASSERT_NE(at, std::string::npos) << description;
    description.erase(at, property.size());
    std::ofstream(copy + "/Drovask_fixed.ttl", std::ios::trunc) << description;

    const Measured measured = measure(scratch.path(), 48000, 0);
    ASSERT_EQ(measured.problem, "");
    for (const jack_latency_range_t& input : measured.inputs) {
        EXPECT_EQ(input.min, measured.upstream.min) << describe(input);
        EXPECT_EQ(input.max, measured.upstream.max) << describe(input);
    }
}

}  // namespace
