// SPDX-License-Identifier: GPL-3.0-or-later
// drovask live when something goes wrong around it, on real JACK servers (jackd's dummy backend):
// a second instance under the same name, a server that stops without closing, libjack's own
// messages, and the small things a player meets on standard input and MIDI.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JackRig.h"
#include "JackServer.h"
#include "LiveProcess.h"
#include "ScratchFolder.h"

namespace {

void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The ports connected to a port of the server, seen by a client of the test's own.
class GraphView {
public:
    explicit GraphView(const std::string& server)
    {
        jack_status_t status{};
        client_ = jack_client_open("graph-view", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
    }
    ~GraphView()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    GraphView(const GraphView&) = delete;
    GraphView& operator=(const GraphView&) = delete;

    bool open() const { return client_ != nullptr; }

    std::vector<std::string> connections(const std::string& port) const
    {
        std::vector<std::string> names;
        jack_port_t* found = jack_port_by_name(client_, port.c_str());
        if (found == nullptr)
            return names;
        if (const char** ports = jack_port_get_all_connections(client_, found)) {
            for (const char** name = ports; *name != nullptr; ++name)
                names.emplace_back(*name);
            jack_free(ports);
        }
        return names;
    }

private:
    jack_client_t* client_ = nullptr;
};

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Every line of text that does not start with prefix.
std::string linesWithout(const std::string& text, const std::string& prefix)
{
    std::istringstream lines(text);
    std::string other;
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, prefix.size(), prefix) != 0)
            other += line + "\n";
    return other;
}

// A second drovask under the default name gets another from JACK and says so; it takes none of
// the first one's connections unless --connect asks, while --in and --out still connect.
TEST(LiveNamesTest, ARenamedInstanceSaysSoAndConnectsOnlyWhatItIsTold)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    const std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + server.name()};
    LiveProcess first({}, environment);
    ASSERT_TRUE(first.waitForOutput("MIDI:", 10.0)) << first.describe();
    ASSERT_NE(first.out().find("connected system:capture_1 -> drovask:in"), std::string::npos) << first.describe();

    LiveProcess second({}, environment);
    ASSERT_TRUE(second.waitForOutput("MIDI:", 10.0)) << second.describe();
    EXPECT_NE(second.err().find("the JACK client name 'drovask' is taken"), std::string::npos) << second.describe();
    EXPECT_NE(second.err().find("named this one 'drovask-01'"), std::string::npos) << second.describe();
    EXPECT_NE(second.err().find("--connect makes them"), std::string::npos) << second.describe();
    EXPECT_EQ(second.out().find("connected"), std::string::npos) << second.describe();

    LiveProcess asked({"--connect"}, environment);
    ASSERT_TRUE(asked.waitForOutput("MIDI:", 10.0)) << asked.describe();
    EXPECT_NE(asked.out().find("connected system:capture_1 -> drovask-02:in"), std::string::npos) << asked.describe();
    LiveProcess named({"--in", "system:capture_2"}, environment);
    ASSERT_TRUE(named.waitForOutput("MIDI:", 10.0)) << named.describe();
    EXPECT_NE(named.out().find("connected system:capture_2 -> drovask-03:in"), std::string::npos) << named.describe();
    EXPECT_EQ(named.out().find("-> system:playback"), std::string::npos) << named.describe();

    GraphView graph(server.name());
    ASSERT_TRUE(graph.open());
    EXPECT_EQ(joined(graph.connections("system:capture_1")), "drovask:in, drovask-02:in");
    EXPECT_EQ(joined(graph.connections("system:capture_2")), "drovask-03:in");
    EXPECT_EQ(joined(graph.connections("system:playback_1")), "drovask:out_left, drovask-02:out_left");
    EXPECT_EQ(joined(graph.connections("drovask-01:in")), "");
    for (LiveProcess* live : {&first, &second, &asked, &named}) {
        live->send("quit");
        EXPECT_EQ(live->wait(10.0), 0) << live->describe();
    }
}

// --name is taken exactly: a name in use ends the second instance with exit 1, saying so.
TEST(LiveNamesTest, AGivenNameInUseExits1SayingSo)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    LiveProcess first({"--server", server.name(), "--no-connect", "--name", "amp"});
    ASSERT_TRUE(first.waitForOutput("MIDI:", 10.0)) << first.describe();
    LiveProcess second({"--server", server.name(), "--no-connect", "--name", "amp"});
    EXPECT_EQ(second.wait(10.0), 1) << second.describe();
    EXPECT_NE(second.err().find("the JACK client name 'amp' is taken on the server '" + server.name() + "'"),
              std::string::npos)
        << second.describe();
    // jackd2's answer to a taken exact name, JackFailure | JackServerError, in hex.
    EXPECT_NE(second.err().find("(status 0x21)"), std::string::npos) << second.describe();
    EXPECT_EQ(second.out().find("on JACK at"), std::string::npos) << second.describe();
    first.send("quit");
    EXPECT_EQ(first.wait(10.0), 0) << first.describe();
}

// A server that stops without closing the connection (jackd stopped by SIGSTOP here, as a killed
// PipeWire daemon leaves its clients) ends drovask with exit 1 after 2 s without a cycle; an idle
// server, cycling with nothing connected, raises no alarm.
TEST(LiveServerWatchTest, AStoppedServerEndsTheSessionAndAnIdleOneDoesNot)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    LiveProcess live({"--server", server.name(), "--no-connect"});
    ASSERT_TRUE(live.waitForOutput("MIDI:", 10.0)) << live.describe();
    sleepSeconds(5.0);
    ASSERT_TRUE(live.running()) << live.describe();
    EXPECT_EQ(live.err(), "");

    // Stopped for 3 s: drovask gives up after 2 s, and closes its client once the server is back.
    server.signal(SIGSTOP);
    sleepSeconds(1.8);
    EXPECT_TRUE(live.running()) << live.describe();
    sleepSeconds(1.2);
    server.signal(SIGCONT);
    EXPECT_EQ(live.wait(10.0), 1) << live.describe();
    EXPECT_NE(live.err().find("the JACK server has delivered no cycle for 2 s"), std::string::npos) << live.describe();
    EXPECT_NE(live.out().find("Stopped:"), std::string::npos) << live.describe();
    // The server took the client's close and serves another one at once.
    LiveProcess next({"--server", server.name(), "--no-connect", "--name", "drovask"});
    EXPECT_TRUE(next.waitForOutput("MIDI:", 5.0)) << next.describe();
    next.send("quit");
    EXPECT_EQ(next.wait(10.0), 0) << next.describe();
}

// A PipeWire daemon of the test's own, headless (no session manager: its Dummy-Driver drives the
// JACK clients), in a runtime folder of its own; JACK clients reach it through PipeWire's libjack,
// as 'pw-jack' runs them.
class PipeWireDaemon {
public:
    PipeWireDaemon()
    {
        std::string pipewire = JackServer::findProgram("pipewire");
        if (pipewire.empty() || access(kJackLibrary, R_OK) != 0) {
            problem_ = "PipeWire's daemon or its libjack is not installed (Debian's pipewire and pipewire-jack; "
                       "scripts/setup.sh test installs them)";
            return;
        }
        chmod(folder_.path().c_str(), 0700);
        std::string runtime = "XDG_RUNTIME_DIR=" + folder_.path();
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(126);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            char* argv[] = {pipewire.data(), nullptr};
            char* environment[] = {runtime.data(), nullptr};
            execve(argv[0], argv, environment);
            _exit(127);
        }
        for (int i = 0; i < 200 && access((folder_ / "pipewire-0").c_str(), F_OK) != 0; ++i)
            sleepSeconds(0.05);
        if (access((folder_ / "pipewire-0").c_str(), F_OK) != 0)
            problem_ = "the PipeWire daemon did not open its socket within 10 s";
    }
    ~PipeWireDaemon() { kill(); }
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    const std::string& problem() const { return problem_; }
    // What a JACK client needs to run on this daemon.
    std::vector<std::string> clientEnvironment() const
    {
        return {"XDG_RUNTIME_DIR=" + folder_.path(), std::string("LD_LIBRARY_PATH=") + kJackLibraryFolder};
    }
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // Where pw-jack points the loader ('/usr/${LIB}/...', which ld.so expands).
    static constexpr const char* kJackLibraryFolder = "/usr/${LIB}/pipewire-0.3/jack";
    static constexpr const char* kJackLibrary = "/usr/lib/" DROVASK_LIBRARY_ARCHITECTURE "/pipewire-0.3/jack/libjack.so.0";

    ScratchFolder folder_;
    std::string problem_;
    pid_t pid_ = -1;
};

// On PipeWire's JACK, an idle session of 5 s (nothing connected) raises no alarm; a daemon killed,
// which leaves its clients without a word, ends the session with exit 1.
TEST(LiveServerWatchTest, OnPipeWireAnIdleSessionPlaysOnAndAKilledDaemonEndsIt)
{
    PipeWireDaemon daemon;
    ASSERT_EQ(daemon.problem(), "");
    LiveProcess live({"--no-connect"}, daemon.clientEnvironment());
    ASSERT_TRUE(live.waitForOutput("MIDI:", 10.0)) << live.describe();
    sleepSeconds(5.0);
    ASSERT_TRUE(live.running()) << live.describe();
    live.send("show");
    ASSERT_TRUE(live.waitForOutput("; DSP load", 5.0)) << live.describe();
    EXPECT_EQ(live.err(), "");

    daemon.kill();
    EXPECT_EQ(live.wait(10.0), 1) << live.describe();
    EXPECT_NE(live.err().find("the JACK server has delivered no cycle for 2 s"), std::string::npos) << live.describe();
}

// libjack's own lines about a server that died show with -v only; without, only drovask's message.
TEST(LiveServerWatchTest, LibjackSpeaksOnlyWithVerbose)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    LiveProcess plain({"--server", server.name(), "--no-connect", "--name", "plain"});
    LiveProcess verbose({"--server", server.name(), "--no-connect", "--name", "verbose", "-v"});
    ASSERT_TRUE(plain.waitForOutput("MIDI:", 10.0)) << plain.describe();
    ASSERT_TRUE(verbose.waitForOutput("MIDI:", 10.0)) << verbose.describe();
    server.signal(SIGKILL);
    EXPECT_EQ(plain.wait(15.0), 1) << plain.describe();
    EXPECT_EQ(verbose.wait(15.0), 1) << verbose.describe();
    EXPECT_EQ(plain.err(), "drovask: error: the JACK server went away (JACK server has been closed)\n") << plain.describe();
    EXPECT_NE(verbose.err().find("\ndrovask: jack: "), std::string::npos) << verbose.describe();
    EXPECT_NE(verbose.err().find("drovask: error: the JACK server went away"), std::string::npos) << verbose.describe();
    EXPECT_EQ(linesWithout(verbose.err(), "drovask: "), "") << verbose.describe();
}

// A MIDI controller's change is said on stdout as a typed one is; a parameter name without its
// value says what is missing; an unterminated last line is carried out and answered before the
// end of the commands is announced.
TEST(LiveEchoTest, MidiChangesMissingValuesAndTheLastLine)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    JackRig rig;
    std::string error;
    ASSERT_TRUE(rig.open(server.name(), error)) << error;
    LiveProcess live({"--server", server.name(), "--no-connect"});
    ASSERT_TRUE(live.waitForOutput("MIDI:", 10.0)) << live.describe();
    ASSERT_TRUE(rig.connect(JackRig::kPlayerMidiPort, "drovask:midi_in"));

    // CC 25 is MASTER; 127 sets 1.
    rig.sendController(25, 127, rig.frameTime() + 4800);
    EXPECT_TRUE(live.waitForOutput("\nMASTER 1\n", 10.0)) << live.describe();
    EXPECT_TRUE(rig.controllerSent());

    live.send("treble");
    live.send("POWER AMP");
    live.send("show");
    ASSERT_TRUE(live.waitForOutput("; DSP load", 5.0)) << live.describe();
    EXPECT_NE(live.err().find("'treble' needs a value: 'treble 0.7'"), std::string::npos) << live.describe();
    EXPECT_NE(live.err().find("'POWER AMP' needs a value"), std::string::npos) << live.describe();
    EXPECT_EQ(live.err().find("unknown command"), std::string::npos) << live.describe();

    live.send("bass 0.25", false);
    live.closeInput();
    ASSERT_TRUE(live.waitForOutput("End of the commands", 10.0)) << live.describe();
    const std::string out = live.out();
    std::size_t echoed = out.find("\nBASS 0.25\n");
    ASSERT_NE(echoed, std::string::npos) << live.describe();
    EXPECT_LT(echoed, out.find("End of the commands")) << live.describe();
    live.signal(SIGTERM);
    EXPECT_EQ(live.wait(10.0), 0) << live.describe();
}

}  // namespace
