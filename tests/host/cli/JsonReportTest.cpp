// SPDX-License-Identifier: GPL-3.0-or-later
// --json FILE: one JSON object per output and line, read here by a small JSON parser, whose
// numbers are the files' own.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// A JSON value: null, a boolean, a number, a string or an object (arrays are not used).
struct Json {
    // Tells which of the fields below holds the value; the others keep their defaults.
    enum Kind { kNull, kBool, kNumber, kString, kObject } kind = kNull;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::map<std::string, Json> members;

    // Never adds a key, unlike std::map's own operator. An absent key gives a shared null value
    // whose number is 0 and whose text is empty, so a test can read on without a check; has()
    // tells absent from null.
    const Json& operator[](const std::string& key) const
    {
        static const Json missing;
        auto found = members.find(key);
        return found == members.end() ? missing : found->second;
    }
    bool has(const std::string& key) const { return members.count(key) > 0; }
};

// Parses one JSON text (RFC 8259, without arrays); false when it is not one.
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    bool parse(Json& value)
    {
        // The comma skips trailing space before the end is checked. Anything left over, as in "{}
        // x", makes the whole text invalid.
        return parseValue(value) && (skipSpace(), at_ == text_.size());
    }

private:
    void skipSpace()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    // Moves on only when the whole word matches, so a failed try leaves the position for the next
    // one. Near the end compare() takes just what is left, which then differs from the word.
    bool literal(const char* word)
    {
        std::size_t length = std::strlen(word);
        if (text_.compare(at_, length, word) != 0)
            return false;
        at_ += length;
        return true;
    }
    // Expects the position on the opening quote and leaves it just after the closing one. The
    // characters are appended to out, so the caller passes an empty string.
    bool parseString(std::string& out)
    {
        if (at_ >= text_.size() || text_[at_] != '"')
            return false;
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            // JSON allows control characters in a string only in escaped form.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            char escaped = text_[at_++];
            // The two strings are paired by position: n is at index 5 of the first, and index 5 of
            // the second is the line break.
            const std::string simple = "\"\\/bfnrt";
            const std::string meaning = "\"\\/\b\f\n\r\t";
            std::size_t which = simple.find(escaped);
            if (which != std::string::npos) {
                out += meaning[which];
            } else if (escaped == 'u' && at_ + 4 <= text_.size()) {
                out += static_cast<char>(std::stoi(text_.substr(at_, 4), nullptr, 16));  // ASCII only here
                at_ += 4;
            } else {
                return false;
            }
        }
        // The loop also ends when the text runs out, which means the closing quote is absent.
        if (at_ >= text_.size())
            return false;
        ++at_;
        return true;
    }
    // Walks the JSON grammar by hand because std::stod alone would also accept "inf", "nan", hex
    // and a leading plus. Only the checked part is converted: "-12.5e+3" gives -12500.
    bool parseNumber(double& out)
    {
        std::size_t begin = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_])))
            return false;
        // A leading zero stands alone. "012" is read as 0, and the 12 left over then fails where a
        // comma, a brace or the end is expected.
        if (text_[at_] == '0')
            ++at_;
        else
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                ++at_;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_])))
                return false;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_])))
                return false;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                ++at_;
        }
        out = std::stod(text_.substr(begin, at_ - begin));
        return true;
    }
    // Chooses by the first character and calls itself for the members of an object. Whatever is no
    // object, string or literal goes to parseNumber, so an array or a bare nan is refused there.
    bool parseValue(Json& value)
    {
        skipSpace();
        if (at_ >= text_.size())
            return false;
        char c = text_[at_];
        if (c == '{') {
            value.kind = Json::kObject;
            ++at_;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == '}')
                return ++at_, true;
            // One round for each member: key, colon, value. After a comma a new key has to follow,
            // so "{"a":1,}" fails in parseString.
            for (;;) {
                skipSpace();
                std::string key;
                if (!parseString(key))
                    return false;
                skipSpace();
                if (at_ >= text_.size() || text_[at_++] != ':')
                    return false;
                // The count is taken before members[key] creates the entry, so a key that appears
                // twice is refused.
                if (value.members.count(key) > 0 || !parseValue(value.members[key]))
                    return false;
                skipSpace();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return at_ < text_.size() && text_[at_++] == '}';
            }
        }
        if (c == '"')
            return value.kind = Json::kString, parseString(value.text);
        if (literal("null"))
            return value.kind = Json::kNull, true;
        if (literal("true"))
            return value.kind = Json::kBool, value.boolean = true, true;
        if (literal("false"))
            return value.kind = Json::kBool, true;
        return value.kind = Json::kNumber, parseNumber(value.number);
    }

    // A reference and not a copy: the text has to outlive the parser.
    const std::string& text_;
    std::size_t at_ = 0;
};

// A line that does not parse fails the test but is still added, so the number of values stays the
// number of lines.
std::vector<Json> jsonLines(const std::string& text)
{
    std::vector<Json> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        Json value;
        EXPECT_TRUE(JsonParser(line).parse(value)) << line;
        EXPECT_EQ(value.kind, Json::kObject) << line;
        lines.push_back(value);
    }
    return lines;
}

TEST(JsonReport, OneObjectPerOutputWithTheFilesOwnNumbers)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeSound(scratch / "a \"quoted\".wav", testTone(44100, 30000)));
    ASSERT_TRUE(writeSound(scratch / "b.wav", testTone(48000, 20000, 2)));
    std::ofstream(scratch / "broken.wav") << "not a sound file";
    // The quotes in the first name have to be escaped in the report for it to parse. The third
    // input cannot be read, which makes the exit code 1 while the other two are still rendered. -v
    // is there for the delay that is looked up on stderr below.
    ToolResult batch = runTool({"render", scratch / "a \"quoted\".wav", scratch / "b.wav", scratch / "broken.wav", "-o",
                                scratch / "out", "--module", DROVASK_MODULE_PATH, "--json", scratch / "report.jsonl", "-v"});
    EXPECT_EQ(batch.exitCode, 1) << describe(batch);
    std::vector<Json> lines = jsonLines(readWholeFile(scratch / "report.jsonl"));
    ASSERT_EQ(lines.size(), 3u);
    // Keyed by input path, so the order of the lines in the report does not matter.
    std::map<std::string, Json> byInput;
    for (const Json& line : lines)
        byInput[line["input"].text] = line;

    for (const char* name : {"a \"quoted\".wav", "b.wav"}) {
        SCOPED_TRACE(name);
        const Json& line = byInput[scratch / name];
        ASSERT_EQ(line["result"].text, "done");
        std::string output = scratch / ("out/" + std::string(name));
        EXPECT_EQ(line["output"].text, output);
        Sound file = readSound(output);
        EXPECT_EQ(line["frames"].number, static_cast<double>(file.frames()));
        EXPECT_EQ(line["rate"].number, file.sampleRate);
        EXPECT_EQ(line["channels"].number, file.channels);
        // Sample peak in decibels: a peak of 0.5 would be -6.02.
        EXPECT_NEAR(line["peak_dbfs"].number, 20.0 * std::log10(file.peak()), 1e-6);
        // The peak between samples is at least that of the samples; 0.01 dB is left for the
        // measurement.
        EXPECT_LE(line["peak_dbfs"].number, line["true_peak_dbtp"].number + 0.01);
        EXPECT_EQ(line["loudness_lufs"].kind, Json::kNumber);
        EXPECT_EQ(line["clipped"].number, 0);
        // The cast drops the decimals that to_string would print for a double, so that 189 becomes
        // "delay 189 frames".
        std::string delay = "delay " + std::to_string(static_cast<long long>(line["delay"].number)) + " frames";
        EXPECT_NE(batch.err.find(delay), std::string::npos) << delay << "\n" << batch.err;
        EXPECT_GE(line["seconds"].number, 0.0);
    }

    // Clipped frames: those at the 16-bit limits.
    ToolResult loud = runTool({"render", scratch / "b.wav", scratch / "loud.wav", "--module", DROVASK_MODULE_PATH,
                               "--bits", "16", "--gain", "12", "--no-dither", "--json", scratch / "loud.jsonl"});
    ASSERT_EQ(loud.exitCode, 0) << describe(loud);
    std::vector<Json> loudLines = jsonLines(readWholeFile(scratch / "loud.jsonl"));
    ASSERT_EQ(loudLines.size(), 1u);
    Sound clipped = readSound(scratch / "loud.wav");
    // Counts frames, not samples: a frame with both channels at the limit adds one.
    long long atLimit = 0;
    for (long long frame = 0; frame < clipped.frames(); ++frame) {
        bool limited = false;
        for (int c = 0; c < clipped.channels; ++c) {
            // Channels are interleaved: frame 3, channel 1 of a stereo file is sample 7.
            float sample = clipped.samples[static_cast<std::size_t>(frame * clipped.channels + c)];
            // The limits are not symmetric: the highest 16-bit code, 32767, is just under 1.0,
            // while the lowest, -32768, is exactly -1.0.
            limited = limited || sample >= 32767.0f / 32768.0f || sample <= -1.0f;
        }
        atLimit += limited;
    }
    // Without this the two comparisons below could pass with 0 on either side.
    EXPECT_GT(atLimit, 0);
    EXPECT_EQ(loudLines[0]["clipped"].number, static_cast<double>(atLimit));
    EXPECT_EQ(loudLines[0]["over_full_scale"].number, static_cast<double>(atLimit));
    const Json& broken = byInput[scratch / "broken.wav"];
    EXPECT_EQ(broken["result"].text, "failed");
    EXPECT_NE(broken["error"].text.find("cannot read input"), std::string::npos) << broken["error"].text;
    // Needs has(), since reading the absent member would simply give 0.
    EXPECT_FALSE(broken.has("frames"));

    // Silence: no loudness, null rather than a number JSON has not.
    ToolResult silent = runTool({"render", scratch / "b.wav", scratch / "silent.wav", "--module", DROVASK_MODULE_PATH,
                                 "--master", "0", "--json", "-"});
    ASSERT_EQ(silent.exitCode, 0) << describe(silent);
    std::vector<Json> single = jsonLines(silent.out);
    // Exactly one line, so nothing but the report went to stdout. The 0.421 s expected on stderr
    // is the 20000 input frames and 189 of delay: 20189 / 48000.
    ASSERT_EQ(single.size(), 1u) << silent.out;
    EXPECT_EQ(single[0]["loudness_lufs"].kind, Json::kNull);
    EXPECT_EQ(single[0]["peak_dbfs"].kind, Json::kNull);
    // The human summary moves to stderr.
    EXPECT_NE(silent.err.find(scratch / "silent.wav" + ": 0.421 s"), std::string::npos) << silent.err;
}

TEST(JsonReport, StandardOutputCarriesEitherTheAudioOrTheReport)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeSound(scratch / "in.wav", testTone(44100, 4410)));
    ToolResult both = runTool({"render", scratch / "in.wav", "-", "--format", "au", "--json", "-", "--module",
                               DROVASK_MODULE_PATH});
    EXPECT_EQ(both.exitCode, 2) << describe(both);
    EXPECT_NE(both.err.find("--json - and the audio cannot share standard output"), std::string::npos) << both.err;
    // Refused before a byte of audio or report is written.
    EXPECT_EQ(both.out, "");
    ToolResult unwritable = runTool({"render", scratch / "in.wav", scratch / "out.wav", "--json",
                                     scratch / "absent/report.jsonl", "--module", DROVASK_MODULE_PATH});
    EXPECT_EQ(unwritable.exitCode, 1) << describe(unwritable);
    EXPECT_NE(unwritable.err.find("cannot write the JSON report"), std::string::npos) << unwritable.err;
    // A report that cannot be written stops the run, and no output file is left behind.
    EXPECT_FALSE(fileExists(scratch / "out.wav"));
}

}  // namespace
