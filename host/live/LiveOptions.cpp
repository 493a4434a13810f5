/*
 * Reads the words after "live" in two stages: the first loop splits them into flag and value
 * pairs, and the later loops apply those pairs to the fields and settings. Splitting first means
 * an unknown or incomplete option is refused before any pair is applied, and lets presets go ahead
 * of the flags beside them. CommandOptions decides which flags are shared settings and applies
 * those. When a value is refused, the fields set before it keep their new contents.
 */
#include "host/live/LiveOptions.h"

#include <utility>

#include "host/cli/CommandOptions.h"

namespace {

bool takesValue(const std::string& flag)
{
    return flag == "--module" || flag == "--name" || flag == "--server" || flag == "--in" || flag == "--out" ||
           flag == "--cc" || CommandOptions::isSettingOption(flag);
}

}  // namespace

bool LiveOptions::parse(const std::vector<std::string>& args, std::string& error)
{
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Help does not end the loop, so an unknown option after it is still an error.
        if (word == "--help" || word == "-h") {
            help = true;
            continue;
        }
        if (word == "--no-connect" || word == "--allow-any-value") {
            (word == "--no-connect" ? noConnect : settings.allowAnyValue) = true;
            continue;
        }
        std::string flag = word;
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits, so --cc=20=DRIVE gives the flag --cc and the value 20=DRIVE.
        std::size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            flag = word.substr(0, equals);
            value = word.substr(equals + 1);
            hasValue = true;
        }
        if (!takesValue(flag)) {
            error = word.size() > 1 && word[0] == '-' ? "unknown option '" + flag + "'"
                                                      : "unexpected argument '" + word + "'";
            return false;
        }
        if (!hasValue) {
            if (i + 1 == args.size()) {
                error = "option " + flag + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like: --name --help sets the name to
            // --help.
            value = args[++i];
        }
        values.emplace_back(flag, value);
    }
    if (help)
        return true;

    // Presets first, so that the flags given beside one change it (as in render).
    for (const auto& [flag, value] : values)
        if (flag == "--preset" && !CommandOptions::applySettingOption(flag, value, settings, error))
            return false;
    for (const auto& [flag, value] : values) {
        if (flag == "--preset")
            continue;
        if (CommandOptions::isSettingOption(flag)) {
            if (!CommandOptions::applySettingOption(flag, value, settings, error))
                return false;
            continue;
        }
        // Setting options never get here; applySettingOption judges their empty values itself.
        if (value.empty()) {
            error = "option " + flag + " needs a value";
            return false;
        }
        if (flag == "--module")
            modulePath = value;
        else if (flag == "--name")
            clientName = value;
        else if (flag == "--server")
            serverName = value;
        else if (flag == "--in")
            inputPort = value;
        else if (flag == "--cc")
            controllerMaps.push_back(value);
        else if (flag == "--out") {
            // The last --out wins. "a,b" gives two ports; "a,b,c" gives "a" and "b,c", whose comma
            // the check below refuses, as it refuses the empty second port of "a,".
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
        }
    }
    return true;
}
