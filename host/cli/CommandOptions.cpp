// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/CommandOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/audio/InputFile.h"
#include "host/vsthost/DecimalText.h"
#include "host/vsthost/Lv2PresetBundle.h"
#include "product/FactoryPresets.h"
#include "product/Parameters.h"

namespace {

// These ceilings are checked before a value is stored, so the casts to int for block size, jobs
// and channel cannot overflow. The messages for --tail and --cab-length spell their limits out as
// text (3600 and 60000), so a change to either constant must be made in its message too.
constexpr int kMaxBlockSize = 65536;
constexpr double kMaxTailSeconds = 3600.0;
constexpr long long kMaxLatency = 10000000;
constexpr double kMaxGainDb = 100.0;
constexpr int kMaxJobs = 256;
constexpr double kMaxCabinetMs = 60000.0;  // an impulse response is refused beyond 60 s anyway
constexpr int kMaxChannel = 1024;

// The row that flag names, by its long or its short name, or nullptr.
const OptionRow* findOption(const std::string& flag)
{
    // The match is exact: abbreviations of long names are not accepted, and a row without a short
    // name is compared by its long one only.
    for (const OptionRow& option : kOptionTable)
        if (flag == option.longName || (option.shortName != nullptr && flag == option.shortName))
            return &option;
    return nullptr;
}

// The whole text must be one finite number. The value is written even when the result is false,
// for instance for "1e999", which overflows and sets ERANGE, so callers must not use it after a
// failure.
bool parseNumber(const std::string& text, double& value)
{
    // Decimal only: strtod would also take hex ("0x10" is 16), "inf" and "nan".
    if (!isDecimalText(text))
        return false;
    char* end = nullptr;
    // strtod never clears errno, so without this reset an ERANGE left by an earlier call would
    // refuse a good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return *end == 0 && errno != ERANGE && std::isfinite(value);
}

bool parseInteger(const std::string& text, long long& value)
{
    // strtoll skips leading white space and takes a '+', so the first character is checked here.
    // The empty text must be refused too: strtoll would stop at its terminator at once and it
    // would pass as 0. A lone "-" gets through this test but fails below, as nothing is converted
    // and end stays on the '-'.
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
    // The number is stored before the range is checked, so it holds the refused value when this
    // fails. --latency passes its own field here, while the int fields go through a local variable
    // and are cast only after success.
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
        // %g prints whole limits without decimals, so --gain reads "-100 to 100" and --normalize
        // "-100 to 0".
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
    // One leading dot is dropped, so ".WAV" becomes "wav", while "." leaves nothing and is refused
    // below. A slash is refused as well, since the text would then be a piece of a path instead of
    // an extension.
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

// Presets are also settings, but parse skips them in its first loop and leaves them to
// applyPresets, which needs the other settings to be complete.
bool isPreset(OptionId id) { return id == OptionId::kPreset || id == OptionId::kFactory; }
bool isSetting(OptionId id) { return parameterOf(id) >= 0 || id == OptionId::kParam || isPreset(id); }

// The factory preset's values as settings, by parameter name.
bool addFactoryPreset(const std::string& name, ParameterSettings& settings, std::string& error)
{
    // The names are gathered during the search, so a miss can list every factory preset without a
    // second loop. On a match the partial list is simply dropped.
    std::string names;
    for (const FactoryPreset& preset : kFactoryPresets) {
        names += (names.empty() ? "" : ", ") + std::string(preset.name);
        if (!sameNameIgnoringCase(preset.name, name.c_str()))
            continue;
        for (int i = 0; i < kNumParams; ++i) {
            char value[32];
            // 17 significant digits bring a double back exactly when it is read again, so going
            // through text does not change the preset's value. The longest result has 24
            // characters, which fits the buffer with its terminator.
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

// Works in passes: readWords splits the words and applies the options without a value, the loop
// below applies the options with one, applyPresets puts presets beneath the settings collected so
// far, and the last checks compare options with each other. The first error ends the parse and
// leaves the fields partly set, so the object is only usable after true.
bool CommandOptions::parse(const std::vector<std::string>& args, CommandBit command, std::string& error)
{
    std::vector<Given> given;
    if (!readWords(args, command, given, error))
        return false;
    // Help and version win over bad values and clashing options, because none of those have been
    // checked yet. An unknown option or a missing value still fails first, in readWords.
    if (help || version)
        return true;
    for (const Given& option : given) {
        if (isPreset(option.id))
            continue;
        // Options are applied in command-line order, so a repeated one such as --bits 16 --bits 24
        // ends with the later value. --allow-any-value style switches without an argument were
        // already applied by readWords, so their place among the settings does not matter.
        if (!(isSetting(option.id) ? applySetting(option, settings, error) : applyValue(option, error)))
            return false;
    }
    // Presets first, so that the flags given beside one change it.
    if (!applyPresets(given, error))
        return false;
    // The given words are searched because gainDb cannot tell: --gain 0 leaves it at its default
    // of 0.0 yet still counts as setting the level.
    bool gainGiven = false;
    for (const Given& option : given)
        gainGiven = gainGiven || option.id == OptionId::kGain;
    if (gainGiven && normalize) {
        error = "--gain and --normalize both set the output level: give one of them";
        return false;
    }
    return checkWorkflow(given, command, error);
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
        // The id is a placeholder until the row is found below. The flag keeps the form the user
        // typed, for the messages.
        Given option{OptionId::kHelp, word, ""};
        bool hasValue = false;
        // The split is at the first '=', so --param=NAME=VALUE keeps "NAME=VALUE" whole. "--name="
        // counts as having a value, an empty one, and does not take the next word; the check for
        // emptiness comes later, per option.
        std::size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            option.flag = word.substr(0, equals);
            option.value = word.substr(equals + 1);
            hasValue = true;
        } else if (word.compare(0, 2, "--") != 0 && word.size() > 2) {
            // -j4, -oDIR: a short option with its value attached.
            option.flag = word.substr(0, 2);
            // The rest of the word is the value, so short switches cannot be bundled: the second
            // letter would be read as a value and refused with "takes no value". "-j=4" likewise
            // gives the value "=4", which is not a whole number.
            option.value = word.substr(2);
            hasValue = true;
        }
        const OptionRow* row = findOption(option.flag);
        // An option that belongs to another command is reported as unknown too. The end-of-options
        // row is refused here because "--" itself was handled above; a word like "--=x" would
        // otherwise arrive with the flag "--".
        if (row == nullptr || (row->commands & command) == 0 || row->id == OptionId::kEndOfOptions) {
            error = "unknown option '" + option.flag + "'";
            return false;
        }
        option.id = row->id;
        if (row->argument == nullptr) {
            if (hasValue) {
                error = "option " + option.flag + " takes no value";
                return false;
            }
            applyFlag(row->id);
            continue;
        }
        if (!hasValue) {
            if (i + 1 == args.size()) {
                error = "option " + option.flag + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, so "--gain -6" works although "-6"
            // begins with a dash. It also means that an option whose value was forgotten takes the
            // following option as its value. Advancing i keeps the word from being read twice.
            option.value = args[++i];
        }
        given.push_back(option);
    }
    return true;
}

void CommandOptions::applyFlag(OptionId id)
{
    // Only rows without an argument arrive here. Quiet and verbose write the same field, so the
    // later of the two holds.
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

bool CommandOptions::applySetting(const Given& option, ParameterSettings& target, std::string& error)
{
    // The result doubles as the index into kParameters, with a negative value meaning that the
    // option is no parameter flag. Messages name the option by its long form even when the short
    // one was typed.
    int parameter = parameterOf(option.id);
    if (parameter >= 0)
        return target.add(kParameters[parameter].name, option.value, optionRow(option.id).longName, error);
    if (option.id == OptionId::kParam)
        return target.addAssignment(option.value, "--param", error);
    if (option.id == OptionId::kFactory)
        return addFactoryPreset(option.value, target, error);
    if (option.value.empty()) {
        error = "--preset needs a file";
        return false;
    }
    return target.readPreset(option.value, error);
}

bool CommandOptions::applyValue(const Given& option, std::string& error)
{
    const std::string& value = option.value;
    long long number = 0;
    // Options with a value are shared out over three switches: this one, applyWorkflowValue for
    // the ids listed near the end, and applyLiveValue for the remainder.
    switch (option.id) {
    case OptionId::kModule:
        return nonEmpty(value, "--module needs a path", modulePath, error);
    case OptionId::kBlock:
        if (!parseWholeNumber(value, 1, kMaxBlockSize, "--block needs a whole number of frames", number, error))
            return false;
        blockSize = static_cast<int>(number);
        return true;
    case OptionId::kBits:
        // The text itself is compared, so "016" or "+16" is refused although it is numerically 16.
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
        // A separate flag is needed because 0 dB is both a valid target and the field's default.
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
    case OptionId::kCab:
        return nonEmpty(value, "--cab needs an impulse response file, 'speaker' or 'none'", cabinet, error);
    case OptionId::kCabLength:
        if (!parseNumber(value, cabinetOptions.lengthMs) ||
            !(cabinetOptions.lengthMs > 0.0 && cabinetOptions.lengthMs <= kMaxCabinetMs)) {
            error = "--cab-length needs a number of milliseconds above 0, at most 60000, not '" + value + "'";
            return false;
        }
        return true;
    case OptionId::kCabLevel:
        return parseDecibels("--cab-level", value, -kMaxGainDb, kMaxGainDb, cabinetOptions.levelDb, error);
    case OptionId::kChannel:
        // "mix" is tested before the number is parsed, since it is stored as the special value
        // InputFile::kMix. Numbered channels count from 1 and are stored that way, without a shift
        // to 0.
        if (value == "mix") {
            channel = InputFile::kMix;
            return true;
        }
        if (!parseInteger(value, number) || number < 1 || number > kMaxChannel) {
            error = "--channel needs a channel number from 1 to " + std::to_string(kMaxChannel) + " or 'mix', not '" +
                    value + "'";
            return false;
        }
        channel = static_cast<int>(number);
        return true;
    // A new workflow option must be listed here as well as in applyWorkflowValue. Left out here,
    // it would go to applyLiveValue, whose default case accepts a value without storing it.
    case OptionId::kOutName:
    case OptionId::kStart:
    case OptionId::kDuration:
    case OptionId::kQuality:
    case OptionId::kLoudness:
    case OptionId::kTruePeak:
    case OptionId::kJson:
    case OptionId::kShard:
        return applyWorkflowValue(option, error);
    default:
        return applyLiveValue(option, error);
    }
}

bool CommandOptions::applyLiveValue(const Given& option, std::string& error)
{
    const std::string& value = option.value;
    // One check covers all the options handled here, so the cases below can store the value
    // without testing for an empty one.
    if (value.empty()) {
        error = "option " + option.flag + " needs a value";
        return false;
    }
    switch (option.id) {
    case OptionId::kName:
        clientName = value;
        // Set even when the given name equals the default, so asking for a name explicitly is
        // distinct from leaving it out.
        exactName = true;
        return true;
    case OptionId::kLv2: lv2Preset = value; return true;
    case OptionId::kServer: serverName = value; return true;
    case OptionId::kIn: inputPort = value; return true;
    case OptionId::kCc: controllerMaps.push_back(value); return true;
    case OptionId::kOut: {
        // A repeated --out replaces the earlier ports, unlike --cc, which adds to its list.
        outputPorts.clear();
        // The split is at the first comma. "a,b" gives "a" and "b"; "a,b,c" gives "a" and "b,c",
        // which the loop refuses for its comma; "a," gives an empty second port, refused as well.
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

// The reamping workflow's options: the rows at the end of the option table.

long long TimeAmount::framesAt(double sampleRate) const
{
    // Seconds become frames only once the sample rate is known: 1.5 s is 66150 frames at 44100 Hz
    // and 72000 at 48000 Hz. A time given in frames ignores the rate.
    return inFrames ? frames : std::llround(seconds * sampleRate);
}

namespace {

constexpr double kMaxTimeSeconds = 1.0e7;  // about 116 days: far beyond any take
constexpr double kLowestLevel = -70.0;     // LUFS and dBTP: BS.1770's absolute gate
constexpr int kMaxShards = 1000000;

// "90", "1.5", "1:30", "0:01:30.25" (seconds, or h:m:s with m and s below 60), or "4800f".
bool parseTime(const std::string& text, TimeAmount& time)
{
    // A lone "f" is too short for this branch and is refused below as a number. The digits test
    // rules out a sign, and parseInteger then only has to catch an empty or overflowing count. The
    // limit in seconds is not applied to frames, as no rate is known here.
    if (text.size() > 1 && text.back() == 'f') {
        std::string digits = text.substr(0, text.size() - 1);
        long long frames = 0;
        if (digits.find_first_not_of("0123456789") != std::string::npos || !parseInteger(digits, frames))
            return false;
        time = {true, true, 0.0, frames};
        return true;
    }
    // Each further field moves the total up by a factor of 60. "0:01:30.25" goes 0, then 0 * 60 +
    // 1 = 1, then 1 * 60 + 30.25 = 90.25 seconds; "1:30" gives 90, so two fields are minutes and
    // seconds.
    double total = 0.0;
    std::size_t begin = 0;
    int fields = 0;
    for (;;) {
        std::size_t colon = text.find(':', begin);
        std::string field = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
        double value = 0.0;
        bool last = colon == std::string::npos;
        // The sign is tested as a character because "-0" compares equal to zero and would pass the
        // test for negative values.
        if (!parseNumber(field, value) || value < 0.0 || field[0] == '+' || field[0] == '-')
            return false;
        if (!last && field.find_first_not_of("0123456789") != std::string::npos)
            return false;  // hours and minutes are whole
        // The first field has no such limit, so "90:00" is accepted as 5400 seconds, while "1:75"
        // is refused.
        if (fields > 0 && value >= 60.0)
            return false;
        total = total * 60.0 + value;
        ++fields;
        if (last)
            break;
        begin = colon + 1;
    }
    // The fields are counted after the loop, so "1:2:3:4" is read to its end and then refused.
    if (fields > 3 || total > kMaxTimeSeconds)
        return false;
    time = {true, false, total, 0};
    return true;
}

}  // namespace

// Runs in two steps: first each --preset and --factory becomes one or more entries in a single
// list, in command-line order, then each entry becomes a variant with the other settings appended.
// It must run after parse has applied those other settings, since it copies them.
bool CommandOptions::applyPresets(const std::vector<Given>& given, std::string& error)
{
    // Preset files (or LV2 preset bundles), and factory presets named by --factory (kept as
    // "factory:NAME").
    std::vector<std::string> files;
    for (const Given& option : given) {
        if (option.id == OptionId::kFactory) {
            files.push_back("factory:" + option.value);
            continue;
        }
        if (option.id != OptionId::kPreset)
            continue;
        if (option.value.empty()) {
            error = "--preset needs a file";
            return false;
        }
        std::error_code ignored;
        // LV2 presets are tested before directories because a bundle is itself a folder and would
        // otherwise be searched for *.preset files. A path that does not exist is no directory
        // either, so it is kept here and left to readPreset.
        if (option.value == "-" || isLv2PresetPath(option.value) ||
            !std::filesystem::is_directory(option.value, ignored)) {
            files.push_back(option.value);
            continue;
        }
        std::vector<std::string> found;
        // Only the folder's own entries are looked at, not its subfolders, and the extension must
        // match in case. A folder that cannot be opened yields no entries and ends in the error
        // below.
        for (const auto& entry : std::filesystem::directory_iterator(option.value, ignored))
            if (entry.path().extension() == ".preset" && !entry.is_directory(ignored))
                found.push_back(entry.path().string());
        if (found.empty()) {
            error = "--preset " + option.value + ": the folder holds no *.preset file";
            return false;
        }
        // The iterator's order is unspecified; sorting makes the order of the variants the same on
        // each run.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    if (files.empty())
        return true;
    const ParameterSettings flags = settings;  // the settings options, in command-line order
    for (const std::string& file : files) {
        PresetVariant variant;
        // Copied before the preset is read, because values are added through this object and the
        // user's choice should already hold for them.
        variant.settings.allowAnyValue = flags.allowAnyValue;
        if (file.compare(0, 8, "factory:") == 0) {
            variant.name = file.substr(8);
            if (!addFactoryPreset(variant.name, variant.settings, error))
                return false;
        } else {
            std::string base = std::filesystem::path(file).filename().string();
            // The variant is named by the file without folder and extension: "tones/lead.preset"
            // becomes "lead". Standard input has no file name, so it gets a fixed one.
            variant.name = file == "-" ? "stdin" : std::filesystem::path(base).stem().string();
            if (!variant.settings.readPreset(file, error))
                return false;
        }
        // The flags go after the preset's own values, so a preset with a parameter at 3 and a flag
        // setting it to 5 yield the list 3, 5, with the flag last. Each variant gets its own copy,
        // so all of them carry the same flags.
        variant.settings.settings.insert(variant.settings.settings.end(), flags.settings.begin(), flags.settings.end());
        presets.push_back(std::move(variant));
    }
    // With a single preset the merged list also becomes settings, so code that reads only settings
    // sees the preset. With several, settings keeps the flags alone and the full lists are in
    // presets.
    if (presets.size() == 1)
        settings = presets.front().settings;
    return true;
}

bool CommandOptions::applyWorkflowValue(const Given& option, std::string& error)
{
    const std::string& value = option.value;
    long long number = 0;
    switch (option.id) {
    case OptionId::kOutName:
        return nonEmpty(value, "--out-name needs a template such as {stem}.{ext}", outName, error);
    case OptionId::kStart:
    case OptionId::kDuration: {
        // Both times share one parser and one message. The assignment in parseTime replaces the
        // whole TimeAmount, so a later "4800f" leaves nothing of an earlier value in seconds.
        TimeAmount& time = option.id == OptionId::kStart ? start : duration;
        if (!parseTime(value, time)) {
            error = option.flag + " needs a time: seconds (90, 1.5), h:m:s (1:30, 0:01:30.5) or frames (4800f), not '" +
                    value + "'";
            return false;
        }
        return true;
    }
    case OptionId::kQuality:
        if (!parseWholeNumber(value, 0, 10, "--quality needs a whole number", number, error))
            return false;
        quality = static_cast<int>(number);
        return true;
    case OptionId::kLoudness:
        loudness = true;
        if (!parseNumber(value, loudnessLufs) || loudnessLufs < kLowestLevel || loudnessLufs > 0.0) {
            error = "--loudness needs a loudness in LUFS from -70 to 0, not '" + value + "'";
            return false;
        }
        return true;
    case OptionId::kTruePeak:
        // truePeakDb starts at a usable ceiling of -1, so its value cannot show whether the option
        // was given; checkWorkflow needs this flag to know.
        truePeakGiven = true;
        return parseDecibels("--true-peak", value, kLowestLevel, 0.0, truePeakDb, error);
    case OptionId::kJson:
        return nonEmpty(value, "--json needs a file ('-': standard output)", jsonPath, error);
    case OptionId::kShard: {
        std::size_t slash = value.find('/');
        long long k = 0;
        long long n = 0;
        // "2/4" gives k = 2 and n = 4. "3/2" fails as k exceeds n, and "1/2/3" fails because the
        // text after the first slash, "2/3", is not a whole number. The upper limit on n also
        // bounds k, so both fit an int.
        if (slash == std::string::npos || !parseInteger(value.substr(0, slash), k) ||
            !parseInteger(value.substr(slash + 1), n) || n < 1 || n > kMaxShards || k < 1 || k > n) {
            error = "--shard needs K/N with N from 1 to " + std::to_string(kMaxShards) + " and K from 1 to N, not '" +
                    value + "'";
            return false;
        }
        shardIndex = static_cast<int>(k);
        shardCount = static_cast<int>(n);
        return true;
    }
    default:
        return true;
    }
}

// Holds the rules that involve more than one option or the command, so it runs last, when presets
// is filled and all values are stored.
bool CommandOptions::checkWorkflow(const std::vector<Given>& given, CommandBit command, std::string& error) const
{
    // The count is of presets after folders were expanded: a folder with two *.preset files is
    // refused outside render, one with a single file is accepted.
    if (presets.size() > 1 && command != kRenderCommand) {
        error = "takes one preset (render takes several, one output per preset)";
        return false;
    }
    bool gainGiven = false;
    for (const Given& option : given)
        gainGiven = gainGiven || option.id == OptionId::kGain;
    // parse has already refused --gain together with --normalize, so at most one of them is
    // present and the message can name it.
    if (loudness && (gainGiven || normalize)) {
        error = std::string("--loudness sets the output level by loudness: not with ") +
                (gainGiven ? "--gain" : "--normalize");
        return false;
    }
    if (truePeakGiven && !loudness) {
        error = "--true-peak is the ceiling of --loudness: give --loudness LUFS too";
        return false;
    }
    return true;
}
