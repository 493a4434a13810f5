/*
 * Turns the words after a command name into CommandOptions fields, in two passes. The first pass
 * in parse sorts them into positional arguments, switches and flag-value pairs, with isSwitch and
 * takesValue deciding what the command's Set allows. The second pass checks the collected values
 * and stores them, presets before everything else. Plug-in settings go through applySettingOption
 * into a ParameterSettings. Failures return false with a message in error.
 */
#include "host/CommandOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Ties a shorthand flag to the parameter name that goes to ParameterSettings::add; the two can
// differ, as --power stands for POWER AMP.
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

// Accepts text only if strtod consumes it whole: 1.5 passes, 1.5s stops at the s and fails. The
// empty string is refused up front, since there end would point at the terminator as after a full
// match. NaN and infinity get through, so callers must check the range.
bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so a stale ERANGE would reject good
    // input.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return *end == 0 && errno != ERANGE;
}

bool parseInteger(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == 0 && errno != ERANGE;
}

const ParameterFlag* parameterFlag(const std::string& flag)
{
    for (const ParameterFlag& candidate : kParameterFlags)
        if (flag == candidate.flag)
            return &candidate;
    return nullptr;
}

bool takesSettings(CommandOptions::Set set)
{
    return set == CommandOptions::kRenderOptions || set == CommandOptions::kPresetOptions;
}

// A flag admitted here also needs a branch in the second pass of parse, which has no final else
// and would drop it silently.
bool takesValue(const std::string& flag, CommandOptions::Set set)
{
    if (flag == "--module")
        return true;
    if (takesSettings(set) && CommandOptions::isSettingOption(flag))
        return true;
    return set == CommandOptions::kRenderOptions && (flag == "--block" || flag == "--bits" || flag == "--tail");
}

bool isSwitch(const std::string& flag, CommandOptions::Set set)
{
    if (flag == "--help" || flag == "-h")
        return true;
    if (takesSettings(set) && flag == "--allow-any-value")
        return true;
    return set == CommandOptions::kRenderOptions && flag == "--mono";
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
    std::vector<std::pair<std::string, std::string>> values;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        // A lone - is too short to be an option and counts as positional.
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
        // Splits at the first equals sign, so --param=BASS=0.3 gives the flag --param and the
        // value BASS=0.3.
        std::size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            flag = word.substr(0, equals);
            value = word.substr(equals + 1);
            hasValue = true;
        }
        if (isSwitch(flag, set) && !hasValue) {
            if (flag == "--help" || flag == "-h")
                help = true;
            else if (flag == "--mono")
                mono = true;
            else
                settings.allowAnyValue = true;
            continue;
        }
        // A switch written with a value, such as --mono=1, lands here too and gets its own
        // message.
        if (!takesValue(flag, set)) {
            error = isSwitch(flag, set) ? "option " + flag + " takes no value" : "unknown option '" + flag + "'";
            return false;
        }
        if (!hasValue) {
            if (i + 1 == args.size()) {
                error = "option " + flag + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like: --tail -1 yields the value -1, which
            // the range check below refuses.
            value = args[++i];
        }
        values.emplace_back(flag, value);
    }
    // Help skips the value checks, but an unknown option beside it has already failed above.
    if (help)
        return true;

    // Presets first, so that the flags given beside one change it.
    for (const auto& [flag, value] : values)
        if (flag == "--preset" && !applySettingOption(flag, value, settings, error))
            return false;
    for (const auto& [flag, value] : values) {
        if (flag == "--preset")
            continue;
        if (flag == "--module") {
            // An empty modulePath means the default plug-in, so --module= must not pass as a
            // choice.
            if (value.empty()) {
                error = "--module needs a path";
                return false;
            }
            modulePath = value;
        } else if (isSettingOption(flag)) {
            if (!applySettingOption(flag, value, settings, error))
                return false;
        } else if (flag == "--block") {
            long number = 0;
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
            // Written as a negated in-range test because NaN compares false with both limits;
            // testing for below 0 or above the maximum would let it in.
            if (!parseNumber(value, number) || !(number >= 0.0 && number <= kMaxTailSeconds)) {
                error = "--tail needs a number of seconds from 0 to 3600, not '" + value + "'";
                return false;
            }
            tailSeconds = number;
        }
    }
    return true;
}
