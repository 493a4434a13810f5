// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/HelpText.h"

#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "host/cli/ExitCodes.h"
#include "product/ChainDelay.h"
#include "product/Oversampling.h"

namespace {

std::string numberText(double value)
{
    char text[32];
    // %g drops trailing zeros, so 48000.0 gives "48000" where std::to_string would give
    // "48000.000000". It keeps six significant digits: 1000000 would come out as "1e+06".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Appends text's words to out, wrapped to kHelpWidth: the first line goes on from column
// `column` (out already holds that much of it), later lines start at `indent`.
void appendWrapped(std::string& out, const std::string& text, std::size_t column, std::size_t indent)
{
    std::size_t begin = 0;
    // True at the start even when column is not 0: the caller has already written the gap before
    // the text, so the first word gets no space of its own.
    bool lineEmpty = true;
    while (begin < text.size()) {
        std::size_t end = text.find(' ', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(begin, end - begin);
        begin = end + 1;
        // Two spaces in a row give an empty word; skipping it makes them one.
        if (word.empty())
            continue;
        // The 1 is the space before the word. On an empty line the test is skipped, so a word
        // wider than the line is written whole and runs over instead of breaking for ever.
        if (!lineEmpty && column + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    // Added for empty text too, so each call ends its line and callers add a newline only where
    // they want a blank one.
    out += '\n';
}

// The paragraphs of text, each wrapped from column 0, a blank line between them.
std::string paragraphs(const char* text)
{
    std::string out;
    for (const std::string& paragraph : paragraphsOf(text)) {
        if (!out.empty())
            out += '\n';
        appendWrapped(out, paragraph, 0, 0);
    }
    return out;
}

std::string optionLabel(const OptionRow& option)
{
    std::string label = option.shortName != nullptr ? std::string(option.shortName) + ", " + option.longName
                                                    : std::string(option.longName);
    return option.argument != nullptr ? label + " " + option.argument : label;
}

// One entry of the options list: the label in two columns' indent, the help beside it when it
// fits, else below it.
void appendOption(std::string& out, const std::string& label, const char* help)
{
    out += "  " + label;
    std::size_t column = 2 + label.size();
    // At least two spaces must separate label and help. A label that leaves them is padded up to
    // kHelpColumn.
    if (column + 2 <= kHelpColumn) {
        out += std::string(kHelpColumn - column, ' ');
        column = kHelpColumn;
    } else if (column + 2 <= kHelpColumn + 6) {
        out += "  ";
        column += 2;
    } else {
        out += "\n" + std::string(kHelpColumn, ' ');
        column = kHelpColumn;
    }
    appendWrapped(out, help, column, kHelpColumn);
}

std::string optionsList(CommandBit command)
{
    std::string out;
    for (const OptionEntry& entry : optionEntries(command)) {
        std::string label;
        // Rows that share one help text are listed together, their labels separated by commas.
        for (const OptionRow* row : entry.rows)
            label += (label.empty() ? "" : ", ") + optionLabel(*row);
        appendOption(out, label, entry.help);
    }
    return out;
}

}  // namespace

std::string withProductFigures(const std::string& text)
{
    // Each delay is computed for a rate on its side of the limit: 1 Hz below it, and the limit
    // itself, which counts as "at or above".
    const std::pair<const char*, std::string> figures[] = {
        {"{delayTicks}", std::to_string(kChainDelayTicks)},
        {"{delayFramesBelow}", std::to_string(chainDelayFrames(kOversamplingLimit - 1.0))},
        {"{delayFramesAbove}", std::to_string(chainDelayFrames(kOversamplingLimit))},
        {"{oversamplingLimit}", numberText(kOversamplingLimit)},
    };
    std::string out = text;
    for (const auto& [field, value] : figures)
        for (std::size_t at; (at = out.find(field)) != std::string::npos;)
            out.replace(at, std::string(field).size(), value);
    return out;
}

std::vector<std::string> paragraphsOf(const char* text)
{
    // Filled in before the split, so callers wrap the figures at their real width, not at the
    // width of the fields.
    const std::string source = withProductFigures(text);
    std::vector<std::string> out;
    // With <=, empty text still gives one empty paragraph, and text that ends in a blank line
    // gives an empty last one.
    for (std::size_t begin = 0; begin <= source.size();) {
        std::size_t end = source.find("\n\n", begin);
        if (end == std::string::npos)
            end = source.size();
        out.push_back(source.substr(begin, end - begin));
        begin = end + 2;
    }
    return out;
}

std::string commandHelp(const CommandRow& command)
{
    std::string out;
    std::string usage = command.usage;
    for (std::size_t begin = 0; begin < usage.size();) {
        std::size_t end = usage.find('\n', begin);
        if (end == std::string::npos)
            end = usage.size();
        // The seven spaces are as wide as "usage: ", so that later forms line up under the first.
        out += (begin == 0 ? "usage: " : "       ") + usage.substr(begin, end - begin) + "\n";
        begin = end + 1;
    }
    out += "\n" + paragraphs(command.description) + "\n" + optionsList(command.bit);
    if (command.notes != nullptr)
        out += "\n" + paragraphs(command.notes);
    return out;
}

std::string toolHelp()
{
    std::string out =
        "usage: drovask COMMAND [OPTIONS]\n"
        "\n"
        "A VST 2.4 host that runs the Drovask_fixed amplifier (or another VST 2.4 plug-in) offline,\n"
        "or live through JACK.\n"
        "\n"
        "commands:\n";
    for (const CommandRow& command : kCommandTable) {
        std::string name = command.name;
        // Two spaces and a name padded to 10 put each summary at column 12: "render" gets four
        // spaces after it.
        out += "  " + name + std::string(10 - name.size(), ' ') + command.summary + "\n";
    }
    out +=
        "\n"
        "'drovask COMMAND --help' tells more; 'drovask --version' gives the version.\n";
    std::string codes = "Exit codes:";
    for (std::size_t i = 0; i < std::size(kExitCodes); ++i)
        codes += " " + std::to_string(kExitCodes[i].code) + " " + kExitCodes[i].meaning +
                 (i + 1 == std::size(kExitCodes) ? "." : ";");
    // Wrapped here because the table's text has no line breaks; continuation lines are indented by
    // two.
    appendWrapped(out, codes, 0, 2);
    return out;
}
