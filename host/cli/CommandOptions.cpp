#include "host/cli/CommandOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

struct ParameterFlag {
    const char* flag;
    const char* name;
};

const ParameterFlag kParameterFlags[] = {
    {"--drive", "DRIVE"},   {"--bass", "BASS"},       {"--mid", "MID"},
    {"--treble", "TREBLE"}, {"--power", "POWER AMP"}, {"--master", "MASTER"},
};

constexpr int kMaxBlockSize = 65536;
constexpr double kMaxTailSeconds = 3600.0;
constexpr long long kMaxLatency = 10000000;
constexpr double kMaxGainDb = 100.0;
constexpr int kMaxJobs = 256;

// Which commands take an option, as bits of 1 << Set.
constexpr unsigned kInfo = 1u << CommandOptions::kInfoOptions;
constexpr unsigned kRender = 1u << CommandOptions::kRenderOptions;
constexpr unsigned kDemo = 1u << CommandOptions::kDemoOptions;
constexpr unsigned kPreset = 1u << CommandOptions::kPresetOptions;
constexpr unsigned kRendering = kRender | kDemo;
constexpr unsigned kSetting = kRendering | kPreset;
constexpr unsigned kAll = kInfo | kSetting;

struct OptionSpec {
    const char* name;
    const char* shortName;  // or nullptr
    bool takesValue;
    unsigned commands;
};

const OptionSpec kOptions[] = {
    {"--help", "-h", false, kAll},
    {"--version", nullptr, false, kAll},
    {"--module", nullptr, true, kAll},
    {"--drive", nullptr, true, kSetting},
    {"--bass", nullptr, true, kSetting},
    {"--mid", nullptr, true, kSetting},
    {"--treble", nullptr, true, kSetting},
    {"--power", nullptr, true, kSetting},
    {"--master", nullptr, true, kSetting},
    {"--param", nullptr, true, kSetting},
    {"--preset", nullptr, true, kSetting},
    {"--allow-any-value", nullptr, false, kSetting},
    {"--mono", nullptr, false, kRendering},
    {"--bits", nullptr, true, kRendering},
    {"--tail", nullptr, true, kRendering},
    {"--block", nullptr, true, kRendering},
    {"--align", nullptr, false, kRendering},
    {"--latency", nullptr, true, kRendering},
    {"--gain", nullptr, true, kRendering},
    {"--normalize", nullptr, true, kRendering},
    {"--no-dither", nullptr, false, kRendering},
    {"--no-clobber", "-n", false, kRendering},
    {"--force", nullptr, false, kRendering},
    {"--format", nullptr, true, kRendering},
    {"--quiet", "-q", false, kRendering},
    {"--verbose", "-v", false, kRendering},
    {"--output-dir", "-o", true, kRender},
    {"--jobs", "-j", true, kRender},
    {"--dry", nullptr, true, kDemo},
};

const OptionSpec* findOption(const std::string& flag)
{
    for (const OptionSpec& option : kOptions)
        if (flag == option.name || (option.shortName != nullptr && flag == option.shortName))
            return &option;
    return nullptr;
}

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return *end == 0 && errno != ERANGE && std::isfinite(value);
}

bool parseInteger(const std::string& text, long long& value)
{
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return *end == 0 && errno != ERANGE;
}

const ParameterFlag* parameterFlag(const std::string& flag)
{
    for (const ParameterFlag& candidate : kParameterFlags)
        if (flag == candidate.flag)
            return &candidate;
    return nullptr;
}

// The decibel value of --gain or --normalize, within limits.
bool parseDecibels(const std::string& flag, const std::string& value, double low, double high, double& decibels,
                   std::string& error)
{
    if (!parseNumber(value, decibels) || decibels < low || decibels > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        error = flag + " needs a number of decibels from " + range + ", not '" + value + "'";
        return false;
    }
    return true;
}

}  // namespace

bool CommandOptions::isSettingOption(const std::string& flag)
{
    return parameterFlag(flag) != nullptr || flag == "--param" || flag == "--preset";
}

bool CommandOptions::applySettingOption(const std::string& flag, const std::string& value, ParameterSettings& settings,
                                        std::string& error)
{
    if (const ParameterFlag* parameter = parameterFlag(flag))
        return settings.add(parameter->name, value, flag, error);
    if (flag == "--param")
        return settings.addAssignment(value, flag, error);
    if (flag == "--preset") {
        if (value.empty()) {
            error = "--preset needs a file";
            return false;
        }
        return settings.readPreset(value, error);
    }
    error = "unknown option '" + flag + "'";
    return false;
}

bool CommandOptions::parse(const std::vector<std::string>& args, Set set, std::string& error)
{
    const unsigned command = 1u << set;
    std::vector<std::pair<std::string, std::string>> values;  // long name, value
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // "-" alone is standard input or output, a positional argument.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string flag = word;
        std::string value;
        bool hasValue = false;
        if (word.compare(0, 2, "--") == 0) {
            std::size_t equals = word.find('=');
            if (equals != std::string::npos) {
                flag = word.substr(0, equals);
                value = word.substr(equals + 1);
                hasValue = true;
            }
        } else if (word.size() > 2) {
            // -j4, -oDIR: a short option with its value attached.
            flag = word.substr(0, 2);
            value = word.substr(2);
            hasValue = true;
        }
        const OptionSpec* option = findOption(flag);
        if (option == nullptr || (option->commands & command) == 0) {
            error = "unknown option '" + flag + "'";
            return false;
        }
        if (!option->takesValue) {
            if (hasValue) {
                error = "option " + flag + " takes no value";
                return false;
            }
            std::string name = option->name;
            if (name == "--help")
                help = true;
            else if (name == "--version")
                version = true;
            else if (name == "--allow-any-value")
                settings.allowAnyValue = true;
            else if (name == "--mono")
                mono = true;
            else if (name == "--align")
                align = true;
            else if (name == "--no-dither")
                dither = false;
            else if (name == "--no-clobber")
                noClobber = true;
            else if (name == "--force")
                force = true;
            else if (name == "--quiet")
                verbosity = Verbosity::kQuiet;
            else if (name == "--verbose")
                verbosity = Verbosity::kVerbose;
            continue;
        }
        if (!hasValue) {
            if (i + 1 == args.size()) {
                error = "option " + flag + " needs a value";
                return false;
            }
            value = args[++i];
        }
        values.emplace_back(option->name, value);
    }
    if (help || version)
        return true;

    // Presets first, so that the flags given beside one change it.
    for (const auto& [flag, value] : values)
        if (flag == "--preset" && !applySettingOption(flag, value, settings, error))
            return false;
    bool gainGiven = false;
    for (const auto& [flag, value] : values) {
        if (flag == "--preset")
            continue;
        if (flag == "--module") {
            if (value.empty()) {
                error = "--module needs a path";
                return false;
            }
            modulePath = value;
        } else if (isSettingOption(flag)) {
            if (!applySettingOption(flag, value, settings, error))
                return false;
        } else if (flag == "--block") {
            long long number = 0;
            if (!parseInteger(value, number) || number < 1 || number > kMaxBlockSize) {
                error = "--block needs a whole number of frames from 1 to " + std::to_string(kMaxBlockSize) + ", not '" +
                        value + "'";
                return false;
            }
            blockSize = static_cast<int>(number);
        } else if (flag == "--bits") {
            if (value != "16" && value != "24") {
                error = "--bits takes 16 or 24 (without it the output is 32-bit float), not '" + value + "'";
                return false;
            }
            bits = value == "16" ? 16 : 24;
        } else if (flag == "--tail") {
            double number = 0.0;
            if (!parseNumber(value, number) || !(number >= 0.0 && number <= kMaxTailSeconds)) {
                error = "--tail needs a number of seconds from 0 to 3600, not '" + value + "'";
                return false;
            }
            tailSeconds = number;
        } else if (flag == "--latency") {
            long long number = 0;
            if (!parseInteger(value, number) || number < 0 || number > kMaxLatency) {
                error = "--latency needs a whole number of frames from 0 to " + std::to_string(kMaxLatency) +
                        ", not '" + value + "'";
                return false;
            }
            latency = number;
        } else if (flag == "--gain") {
            if (!parseDecibels(flag, value, -kMaxGainDb, kMaxGainDb, gainDb, error))
                return false;
            gainGiven = true;
        } else if (flag == "--normalize") {
            if (!parseDecibels(flag, value, -kMaxGainDb, 0.0, normalizeDb, error))
                return false;
            normalize = true;
        } else if (flag == "--format") {
            std::string lower;
            for (char c : value)
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!lower.empty() && lower[0] == '.')
                lower.erase(0, 1);
            if (lower.empty() || lower.find('/') != std::string::npos) {
                error = "--format needs a file extension such as wav or flac, not '" + value + "'";
                return false;
            }
            format = lower;
        } else if (flag == "--output-dir") {
            if (value.empty()) {
                error = "--output-dir needs a folder";
                return false;
            }
            outputFolder = value;
        } else if (flag == "--jobs") {
            long long number = 0;
            if (!parseInteger(value, number) || number < 1 || number > kMaxJobs) {
                error = "-j needs a whole number of jobs from 1 to " + std::to_string(kMaxJobs) + ", not '" + value +
                        "'";
                return false;
            }
            jobs = static_cast<int>(number);
        } else if (flag == "--dry") {
            if (value.empty()) {
                error = "--dry needs a file";
                return false;
            }
            dryPath = value;
        }
    }
    if (gainGiven && normalize) {
        error = "--gain and --normalize both set the output level: give one of them";
        return false;
    }
    return true;
}
