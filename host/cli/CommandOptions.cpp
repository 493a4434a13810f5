#include "host/cli/CommandOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "product/FactoryPresets.h"
#include "product/Parameters.h"

namespace {

constexpr int kMaxBlockSize = 65536;
constexpr double kMaxTailSeconds = 3600.0;
constexpr long long kMaxLatency = 10000000;
constexpr double kMaxGainDb = 100.0;
constexpr int kMaxJobs = 256;

// The row that flag names, by its long or its short name, or nullptr.
const OptionSpec* findOption(const std::string& flag)
{
    for (const OptionSpec& option : kOptionTable)
        if (flag == option.longName || (option.shortName != nullptr && flag == option.shortName))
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

// A whole number from low to high; else error is what, " from low to high, not 'value'".
bool parseWholeNumber(const std::string& value, long long low, long long high, const std::string& what,
                      long long& number, std::string& error)
{
    if (parseInteger(value, number) && number >= low && number <= high)
        return true;
    error = what + " from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + value + "'";
    return false;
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

// --format's extension in lower case, without a leading dot.
bool parseExtension(const std::string& value, std::string& extension, std::string& error)
{
    std::string lower;
    for (char c : value)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!lower.empty() && lower[0] == '.')
        lower.erase(0, 1);
    if (lower.empty() || lower.find('/') != std::string::npos) {
        error = "--format needs a file extension such as wav or flac, not '" + value + "'";
        return false;
    }
    extension = lower;
    return true;
}

// A value that must not be empty; else error is message.
bool nonEmpty(const std::string& value, const std::string& message, std::string& target, std::string& error)
{
    if (value.empty()) {
        error = message;
        return false;
    }
    target = value;
    return true;
}

bool isPreset(OptionId id) { return id == OptionId::kPreset || id == OptionId::kFactory; }
bool isSetting(OptionId id) { return parameterOf(id) >= 0 || id == OptionId::kParam || isPreset(id); }

// The factory preset's values as settings, by parameter name.
bool addFactoryPreset(const std::string& name, ParameterSettings& settings, std::string& error)
{
    std::string names;
    for (const FactoryPreset& preset : kFactoryPresets) {
        names += (names.empty() ? "" : ", ") + std::string(preset.name);
        if (!sameNameIgnoringCase(preset.name, name.c_str()))
            continue;
        for (int i = 0; i < kNumParams; ++i) {
            char value[32];
            std::snprintf(value, sizeof value, "%.17g", preset.values[i]);
            if (!settings.add(kParameters[i].name, value, "--factory " + std::string(preset.name), error))
                return false;
        }
        return true;
    }
    error = "there is no factory preset '" + name + "'; they are " + names;
    return false;
}

}  // namespace

bool CommandOptions::parse(const std::vector<std::string>& args, CommandBit command, std::string& error)
{
    std::vector<Given> given;
    if (!readWords(args, command, given, error))
        return false;
    if (help || version)
        return true;
    // Presets first, so that the flags given beside one change it.
    for (const Given& option : given)
        if (isPreset(option.id) && !applySetting(option, error))
            return false;
    for (const Given& option : given) {
        if (isPreset(option.id))
            continue;
        if (!(isSetting(option.id) ? applySetting(option, error) : applyValue(option, error)))
            return false;
    }
    bool gainGiven = false;
    for (const Given& option : given)
        gainGiven = gainGiven || option.id == OptionId::kGain;
    if (gainGiven && normalize) {
        error = "--gain and --normalize both set the output level: give one of them";
        return false;
    }
    return true;
}

bool CommandOptions::readWords(const std::vector<std::string>& args, CommandBit command, std::vector<Given>& given,
                               std::string& error)
{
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
        Given option{OptionId::kHelp, word, ""};
        bool hasValue = false;
        std::size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            option.flag = word.substr(0, equals);
            option.value = word.substr(equals + 1);
            hasValue = true;
        } else if (word.compare(0, 2, "--") != 0 && word.size() > 2) {
            // -j4, -oDIR: a short option with its value attached.
            option.flag = word.substr(0, 2);
            option.value = word.substr(2);
            hasValue = true;
        }
        const OptionSpec* spec = findOption(option.flag);
        if (spec == nullptr || (spec->commands & command) == 0 || spec->id == OptionId::kEndOfOptions) {
            error = "unknown option '" + option.flag + "'";
            return false;
        }
        option.id = spec->id;
        if (spec->argument == nullptr) {
            if (hasValue) {
                error = "option " + option.flag + " takes no value";
                return false;
            }
            applyFlag(spec->id);
            continue;
        }
        if (!hasValue) {
            if (i + 1 == args.size()) {
                error = "option " + option.flag + " needs a value";
                return false;
            }
            option.value = args[++i];
        }
        given.push_back(option);
    }
    return true;
}

void CommandOptions::applyFlag(OptionId id)
{
    switch (id) {
    case OptionId::kHelp: help = true; break;
    case OptionId::kVersion: version = true; break;
    case OptionId::kAllowAnyValue: settings.allowAnyValue = true; break;
    case OptionId::kMono: mono = true; break;
    case OptionId::kAlign: align = true; break;
    case OptionId::kNoDither: dither = false; break;
    case OptionId::kNoClobber: noClobber = true; break;
    case OptionId::kForce: force = true; break;
    case OptionId::kQuiet: verbosity = Verbosity::kQuiet; break;
    case OptionId::kVerbose: verbosity = Verbosity::kVerbose; break;
    case OptionId::kNoConnect: noConnect = true; break;
    case OptionId::kConnect: connect = true; break;
    default: break;
    }
}

bool CommandOptions::applySetting(const Given& option, std::string& error)
{
    int parameter = parameterOf(option.id);
    if (parameter >= 0)
        return settings.add(kParameters[parameter].name, option.value, optionSpec(option.id).longName, error);
    if (option.id == OptionId::kParam)
        return settings.addAssignment(option.value, "--param", error);
    if (option.id == OptionId::kFactory)
        return addFactoryPreset(option.value, settings, error);
    if (option.value.empty()) {
        error = "--preset needs a file";
        return false;
    }
    return settings.readPreset(option.value, error);
}

bool CommandOptions::applyValue(const Given& option, std::string& error)
{
    const std::string& value = option.value;
    long long number = 0;
    switch (option.id) {
    case OptionId::kModule:
        return nonEmpty(value, "--module needs a path", modulePath, error);
    case OptionId::kBlock:
        if (!parseWholeNumber(value, 1, kMaxBlockSize, "--block needs a whole number of frames", number, error))
            return false;
        blockSize = static_cast<int>(number);
        return true;
    case OptionId::kBits:
        if (value != "16" && value != "24") {
            error = "--bits takes 16 or 24 (without it the output is 32-bit float), not '" + value + "'";
            return false;
        }
        bits = value == "16" ? 16 : 24;
        return true;
    case OptionId::kTail:
        if (!parseNumber(value, tailSeconds) || !(tailSeconds >= 0.0 && tailSeconds <= kMaxTailSeconds)) {
            error = "--tail needs a number of seconds from 0 to 3600, not '" + value + "'";
            return false;
        }
        return true;
    case OptionId::kLatency:
        return parseWholeNumber(value, 0, kMaxLatency, "--latency needs a whole number of frames", latency, error);
    case OptionId::kGain:
        return parseDecibels("--gain", value, -kMaxGainDb, kMaxGainDb, gainDb, error);
    case OptionId::kNormalize:
        normalize = true;
        return parseDecibels("--normalize", value, -kMaxGainDb, 0.0, normalizeDb, error);
    case OptionId::kFormat:
        return parseExtension(value, format, error);
    case OptionId::kOutputDir:
        return nonEmpty(value, "--output-dir needs a folder", outputFolder, error);
    case OptionId::kJobs:
        if (!parseWholeNumber(value, 1, kMaxJobs, "-j needs a whole number of jobs", number, error))
            return false;
        jobs = static_cast<int>(number);
        return true;
    case OptionId::kDry:
        return nonEmpty(value, "--dry needs a file", dryPath, error);
    default:
        return applyLiveValue(option, error);
    }
}

bool CommandOptions::applyLiveValue(const Given& option, std::string& error)
{
    const std::string& value = option.value;
    if (value.empty()) {
        error = "option " + option.flag + " needs a value";
        return false;
    }
    switch (option.id) {
    case OptionId::kName:
        clientName = value;
        exactName = true;
        return true;
    case OptionId::kLv2: lv2Preset = value; return true;
    case OptionId::kServer: serverName = value; return true;
    case OptionId::kIn: inputPort = value; return true;
    case OptionId::kCc: controllerMaps.push_back(value); return true;
    case OptionId::kOut: {
        outputPorts.clear();
        std::size_t comma = value.find(',');
        outputPorts.push_back(value.substr(0, comma));
        if (comma != std::string::npos)
            outputPorts.push_back(value.substr(comma + 1));
        for (const std::string& port : outputPorts)
            if (port.empty() || port.find(',') != std::string::npos) {
                error = "--out needs PORT or PORT,PORT, not '" + value + "'";
                return false;
            }
        return true;
    }
    default:
        return true;
    }
}
