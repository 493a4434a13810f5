// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/ParameterSettings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/vsthost/DecimalText.h"
#include "host/vsthost/Lv2PresetBundle.h"
#include "host/vsthost/Trimmed.h"

namespace {

// A decimal number, nothing before or after it; no nan or inf, nothing beyond float's range.
bool parseValue(const std::string& text, double& value)
{
    // strtod by itself also takes leading white space, hexadecimal, "nan" and "inf", hence the
    // check of the text first.
    if (!isDecimalText(text))
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // be mistaken for a failure.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The float check matters because resolve narrows the value: 1e39 is a finite double but lies
    // beyond float's maximum of about 3.4e38.
    return *end == 0 && errno != ERANGE && std::isfinite(value) && std::isfinite(static_cast<float>(value));
}

bool splitAt(const std::string& text, std::size_t at, std::string& key, std::string& value)
{
    // Accepts npos, so callers can pass a find result directly. The separator itself is dropped,
    // and "=0.5" or "DRIVE=" fails because one side is empty.
    if (at == std::string::npos)
        return false;
    key = trimmed(text.substr(0, at));
    value = trimmed(text.substr(at + 1));
    return !key.empty() && !value.empty();
}

std::string folderOf(const std::string& path)
{
    // "p.txt" gives ".", "/p.txt" gives "/" and "a/p.txt" gives "a".
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ParameterSettings::add(const std::string& key, const std::string& valueText, const std::string& label,
                            std::string& error)
{
    double value = 0.0;
    if (!parseValue(valueText, value)) {
        error = label + (isNonFiniteText(valueText) ? " needs a finite number" : " needs a number") + ", not '" +
                valueText + "'";
        return false;
    }
    if (!allowAnyValue && !(value >= 0.0 && value <= 1.0)) {
        error = label + " " + valueText + " is outside the host range 0 to 1 (--allow-any-value passes it anyway)";
        return false;
    }
    // Repeated keys are kept rather than merged, as the order decides which one wins. Whether the
    // key exists is checked later, in resolve.
    settings.push_back({trimmed(key), value, label});
    return true;
}

bool ParameterSettings::addAssignment(const std::string& text, const std::string& label, std::string& error)
{
    std::string key;
    std::string value;
    // Splitting at the last '=' lets a name contain one: "A=B=0.5" gives the key "A=B" and the
    // value "0.5".
    if (!splitAt(text, text.find_last_of('='), key, value)) {
        error = label + " needs NAME=VALUE or INDEX=VALUE, not '" + text + "'";
        return false;
    }
    return add(key, value, label + " " + key, error);
}

bool ParameterSettings::addSpaced(const std::string& text, const std::string& label, std::string& error)
{
    // Trimmed before the search, or a trailing space would be taken as the split and leave the
    // value empty.
    std::string line = trimmed(text);
    std::size_t space = line.find_last_of(" \t");
    std::string key;
    std::string value;
    if (!splitAt(line, space, key, value)) {
        error = label + " needs a parameter name (or index) and a value, not '" + line + "'";
        return false;
    }
    return add(key, value, (label.empty() ? "" : label + ": ") + key, error);
}

bool ParameterSettings::addPresetText(const std::string& text, const std::string& origin, std::string& error)
{
    // Lines are gathered in a separate object so that a bad one leaves settings untouched. The
    // flag has to be copied, because add consults it for the range check.
    ParameterSettings parsed;
    parsed.allowAnyValue = allowAnyValue;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines count too, so the number in a message matches what an editor shows.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string where = origin + " line " + std::to_string(number);
        std::string content = trimmed(line);
        if (content.empty() || content[0] == '#')
            continue;
        // A comment may follow the value; the value itself never holds '#'.
        std::size_t equals = content.find_last_of('=');
        std::size_t hash = equals == std::string::npos ? std::string::npos : content.find('#', equals);
        if (hash != std::string::npos)
            content = trimmed(content.substr(0, hash));
        std::string key;
        std::string value;
        if (!splitAt(content, content.find_last_of('='), key, value)) {
            error = where + ": needs NAME=VALUE, not '" + content + "'";
            return false;
        }
        if (!parsed.add(key, value, where + ": " + key, error))
            return false;
    }
    // Appended after the settings already there, so the preset's values win over earlier ones.
    settings.insert(settings.end(), parsed.settings.begin(), parsed.settings.end());
    return true;
}

bool ParameterSettings::readPreset(const std::string& path, std::string& error)
{
    if (path == "-")
        return readPresetFrom(STDIN_FILENO, "standard input", error);
    // Has to come before stat: the path may end in #LABEL, which is no part of a file name, and a
    // bundle is a folder, which the check below refuses.
    if (isLv2PresetPath(path))
        return readLv2Preset(path, *this, error);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = "cannot read the preset '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Pipes and character devices are let through, so a preset can come from a shell's process
    // substitution. Their size is not known beforehand, which is why readPresetFrom limits the
    // bytes as it reads.
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
        error = "the preset '" + path + "' is not a file";
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the preset '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool read = readPresetFrom(fd, "'" + path + "'", error, path);
    close(fd);
    return read;
}

bool ParameterSettings::readPresetFrom(int fd, const std::string& shown, std::string& error, const std::string& origin)
{
    std::string text;
    char buffer[65536];
    // The text may pass the limit by at most one buffer (1048576 + 65536 bytes), which is enough
    // to tell a preset of exactly the limit from a larger one and stops an endless source.
    while (text.size() <= kMaxPresetBytes) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal arrived before any data was read; nothing is lost by trying again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "cannot read the preset " + shown + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.size() > kMaxPresetBytes) {
        error = "the preset " + shown + " is larger than 1 MB: not a preset";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        error = "the preset " + shown + " is not a text file";
        return false;
    }
    // Editors on some systems start a UTF-8 text with a byte-order mark; it is no part of a line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return addPresetText(text, origin.empty() ? shown : origin, error);
}

bool ParameterSettings::resolve(const ModuleParameters& parameters, std::vector<ResolvedParameter>& resolved,
                                std::string& error) const
{
    // On failure this holds the settings resolved before the unknown key, so use it only when the
    // result is true.
    resolved.clear();
    for (const ParameterSetting& setting : settings) {
        int index = parameters.find(setting.key);
        if (index < 0) {
            error = setting.label + ": the plug-in has no parameter '" + setting.key + "'; its parameters are " +
                    parameters.listText();
            if (!parameters.names.empty())
                error += " (or an index from 0 to " + std::to_string(parameters.names.size() - 1) + ")";
            return false;
        }
        // One entry per setting, duplicates included: the caller has to apply them in order for
        // the last one to win.
        resolved.push_back({index, static_cast<float>(setting.value)});
    }
    return true;
}

std::string presetText(const ModuleParameters& parameters, const std::vector<float>& values,
                       const std::string& pluginName)
{
    std::string text = "# " + (pluginName.empty() ? std::string("VST 2.4 plug-in") : pluginName) +
                       " preset, written by drovask\n";
    for (std::size_t index = 0; index < parameters.names.size() && index < values.size(); ++index) {
        const std::string& name = parameters.names[index];
        std::string key = trimmed(name);
        // Asks find itself whether the name leads back here. If "GAIN" is the name of both 2 and
        // 5, find returns 2, so parameter 5 is written as "5=...".
        bool readsBack = key.find_first_of("#=\r\n") == std::string::npos &&
                         parameters.find(key) == static_cast<int>(index);
        // The shortest decimal that reads back as the same float.
        char value[32];
        // Nine significant digits identify any float, so the loop ends with a usable text at the
        // latest then. 0.25 gives "0.2" with one digit, which reads back differently, and stops at
        // "0.25" with two.
        for (int digits = 1; digits <= 9; ++digits) {
            std::snprintf(value, sizeof value, "%.*g", digits, static_cast<double>(values[index]));
            if (static_cast<float>(std::strtod(value, nullptr)) == values[index])
                break;
        }
        text += (readsBack ? key : std::to_string(index)) + "=" + value + "\n";
    }
    return text;
}

bool writePresetFile(const std::string& path, const std::string& text, std::string& error)
{
    // Without a slash the whole path is the file name; "presets/" leaves it empty and is refused.
    std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (base.empty()) {
        error = "the preset path '" + path + "' names a folder";
        return false;
    }
    // The same folder means the same file system, which rename needs to replace the target in one
    // step. mkstemp overwrites the six X's in place, so the string must be modifiable.
    std::string temporary = folderOf(path) + "/." + base + ".drovask-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write the preset '" + path + "': " + std::strerror(errno);
        return false;
    }
    // umask can be read only by setting it, so it is put back at once. mkstemp creates the file as
    // 0600; with a mask of 022 the preset gets 0644, like an ordinarily created file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const char* data = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (ok && left > 0) {
        ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // write may take fewer bytes than asked, so data and left advance by what it took. An
        // empty text skips the loop and counts as written.
        ok = written > 0;
        if (ok) {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // The contents must reach the disk before rename puts them under the final name; otherwise a
    // crash could leave an incomplete preset there.
    ok = ok && fsync(fd) == 0;
    int saved = errno;
    // close stands first in the expression so that it runs even when writing has failed.
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    // Picked up before unlink, which may change errno.
    saved = errno != 0 ? errno : saved;
    // Only the temporary file is removed; a preset that was already at path stays as it was.
    unlink(temporary.c_str());
    error = "cannot write the preset '" + path + "': " + std::strerror(saved);
    return false;
}
