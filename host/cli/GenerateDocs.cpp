// SPDX-License-Identifier: GPL-3.0-or-later
// drovask_docs: writes the man page drovask(1) and the bash completion from the option and
// command tables at build time, so that neither can drift from the parser and the help.
//   drovask_docs man VERSION > drovask.1
//   drovask_docs bash > drovask

#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/audio/SoundFormat.h"
#include "host/cli/CommandTable.h"
#include "host/cli/ExitCodes.h"
#include "host/cli/HelpText.h"
#include "host/cli/OptionTable.h"

namespace {

// text for roff: backslashes and hyphens escaped, a line never starting with a control character.
std::string roff(const std::string& text)
{
    // Works a character at a time, so it must see plain text only: markup passed through it would
    // have its own backslashes escaped and be printed instead of obeyed.
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // roff takes a '.' or '\'' at the start of a line for a request and would swallow the
        // line. The zero-width \& in front makes it ordinary text, so a line ".ttl" becomes
        // "\&.ttl".
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // True again after each newline, so the later lines of a text get the same protection as
        // the first.
        lineStart = c == '\n';
    }
    return out;
}

// The paragraphs of a command table text (blank-line separated), each a .PP.
std::string roffParagraphs(const char* text)
{
    // paragraphsOf() fills in the product's figures before it splits the text, so the man page
    // shows the same numbers as --help.
    std::string out;
    for (const std::string& paragraph : paragraphsOf(text))
        out += ".PP\n" + roff(paragraph) + "\n";
    return out;
}

std::string optionLabel(const OptionRow& option)
{
    // Only the table's words go through roff(); the font changes around them are added afterwards.
    // An option with "-o", "--output-dir" and "DIR" gives "\fB\-o\fR, \fB\-\-output\-dir\fR
    // \fIDIR\fR".
    std::string label;
    if (option.shortName != nullptr)
        label += "\\fB" + roff(option.shortName) + "\\fR, ";
    label += "\\fB" + roff(option.longName) + "\\fR";
    if (option.argument != nullptr)
        label += " \\fI" + roff(option.argument) + "\\fR";
    return label;
}

// The options of a command in the help's order ("--" last), rows without help joined to the
// row before.
std::string roffOptions(CommandBit command)
{
    std::string out;
    for (const OptionEntry& entry : optionEntries(command)) {
        std::string label;
        for (const OptionRow* row : entry.rows)
            label += (label.empty() ? "" : ", ") + optionLabel(*row);
        // .TP takes the one input line after it as the tag and indents what follows, so the label
        // has to stay on a single line.
        out += ".TP\n" + label + "\n" + roff(entry.help) + "\n";
    }
    return out;
}

void writeManPage(const std::string& version)
{
    // The page is gathered in one string and written at the end. Texts from the tables pass
    // through roff(), while the literals in this function are roff source already and carry their
    // escapes by hand.
    std::string out = ".TH DROVASK 1 \"\" \"drovask " + roff(version) + "\" \"User Commands\"\n";
    out += ".SH NAME\ndrovask \\- run the Drovask_fixed guitar amplifier offline or live through JACK\n";
    out += ".SH SYNOPSIS\n";
    for (const CommandRow& command : kCommandTable) {
        std::string usage = command.usage;
        for (std::size_t begin = 0; begin < usage.size();) {
            std::size_t end = usage.find('\n', begin);
            if (end == std::string::npos)
                end = usage.size();
            // .B without arguments sets the next input line in bold, and .br ends the output line.
            // Without it roff would fill the forms of a usage together into one paragraph.
            out += ".B\n" + roff(usage.substr(begin, end - begin)) + "\n.br\n";
            // Steps over the newline; after the last form begin lies past the end, which ends the
            // loop.
            begin = end + 1;
        }
    }
    out += ".SH DESCRIPTION\n.B drovask\nis a VST 2.4 host that runs the Drovask_fixed amplifier (or another VST 2.4 plug-in) "
           "offline, or live through JACK. Each command has its options; "
           "\\fBdrovask\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR prints them.\n";
    out += ".SH COMMANDS\n";
    for (const CommandRow& command : kCommandTable) {
        out += ".SS \"drovask " + roff(command.name) + "\"\n" + roff(command.summary) + ".\n";
        out += roffParagraphs(command.description);
        // The same order as in commandHelp(): description, options, then notes if the row has
        // them.
        out += ".PP\nOptions:\n" + roffOptions(command.bit);
        if (command.notes != nullptr)
            out += roffParagraphs(command.notes);
    }
    out += ".SH EXIT STATUS\n";
    // toolHelp() reads the same table, so the codes in the man page and in the help agree.
    for (const ExitCode& exit : kExitCodes)
        out += ".TP\n.B " + std::to_string(exit.code) + "\n" + roff(exit.meaning) + "\n";
    out += ".SH ENVIRONMENT\n.TP\n.B VST_PATH\nColon-separated folders searched for the plug-in after the one beside "
           "drovask.\n.TP\n.B HOME\nWhere ~/.vst and ~/.lxvst are.\n.TP\n.B JACK_DEFAULT_SERVER\nThe JACK server "
           "that \\fBdrovask live\\fR joins unless \\fB\\-\\-server\\fR names one.\n";
    out += ".SH FILES\n.TP\n.I ~/.vst/Drovask_fixed.so\nOne of the places the plug-in is looked for (also ~/.lxvst, "
           "/usr/local/lib/vst, /usr/lib/vst).\n";
    out += ".SH COPYRIGHT\nThis program is free software: you can redistribute it and/or modify it under the terms of "
           "the GNU General Public License as published by the Free Software Foundation, either version 3 of the "
           "License, or (at your option) any later version (GPL\\-3.0\\-or\\-later).\n.PP\nThis program is "
           "distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied "
           "warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License, "
           "in the LICENSE file that comes with it or at <https://www.gnu.org/licenses/gpl\\-3.0.html>, for more "
           "details.\n";
    out += ".SH SEE ALSO\n.BR jackd (1),\n.BR aplay (1)\n";
    std::fputs(out.c_str(), stdout);
}

// A word list for a bash array.
std::string words(const std::vector<std::string>& list)
{
    // The result goes into compgen -W, which splits it at blanks, so a word that contained a space
    // would be offered as two.
    std::string out;
    for (const std::string& word : list)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

void writeBashCompletion()
{
    std::string out = "# bash completion for drovask, made from its option table\n";
    std::vector<std::string> commands;
    for (const CommandRow& command : kCommandTable)
        commands.push_back(command.name);
    // Each argument name once, with what completes it.
    std::set<std::string> files;
    // Sets, because one option name may stand in several rows of the table and should appear once
    // in a case pattern. They also sort the names, so the order of the rows does not affect the
    // patterns.
    std::set<std::string> folders;
    std::set<std::string> takingValues;
    for (const OptionRow& option : kOptionTable) {
        // An option without an argument needs no branch on the previous word: whatever follows it
        // is completed as usual.
        if (option.argument == nullptr)
            continue;
        std::string argument = option.argument;
        std::vector<std::string> names = {option.longName};
        if (option.shortName != nullptr)
            names.push_back(option.shortName);
        for (const std::string& name : names) {
            takingValues.insert(name);
            // Matched on the exact spelling of the argument in the option table. An argument under
            // any other name, such as a number, stays in takingValues alone and gets no
            // suggestions.
            if (argument == "FILE" || argument == "PATH" || argument == "FILE|DIR")
                files.insert(name);
            else if (argument == "DIR")
                folders.insert(name);
        }
    }
    out += "_drovask()\n{\n    local cur prev command\n    cur=${COMP_WORDS[COMP_CWORD]}\n"
           "    prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    // Word 1 is the command itself, so the commands and the two options of the tool are offered
    // there and nothing further is tried.
    out += "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n        COMPREPLY=($(compgen -W \"" + words(commands) +
           " --help --version\" -- \"$cur\"))\n        return\n    fi\n";
    // The previous word is looked at before the command's options, because after an option that
    // takes a value the current word is that value.
    out += "    command=${COMP_WORDS[1]}\n    case \"$prev\" in\n";
    // bash case patterns are separated by '|'.
    std::string filePattern;
    for (const std::string& name : files)
        filePattern += (filePattern.empty() ? "" : "|") + name;
    std::string folderPattern;
    for (const std::string& name : folders)
        folderPattern += (folderPattern.empty() ? "" : "|") + name;
    std::string valuePattern;
    // takingValues holds the file and folder options too; they are left out here along with
    // --format, since each has a branch of its own.
    for (const std::string& name : takingValues)
        if (files.count(name) == 0 && folders.count(name) == 0 && name != "--format")
            valuePattern += (valuePattern.empty() ? "" : "|") + name;
    // A case branch needs a pattern, so the option table must keep at least one option for files,
    // one for folders and one for other values.
    out += "    " + filePattern + ")\n        COMPREPLY=($(compgen -f -- \"$cur\"))\n        return ;;\n";
    out += "    " + folderPattern + ")\n        COMPREPLY=($(compgen -d -- \"$cur\"))\n        return ;;\n";
    out += "    --format)\n        COMPREPLY=($(compgen -W \"" + words(SoundFormat::extensions()) +
           "\" -- \"$cur\"))\n        return ;;\n";
    // Returns with no suggestions, so that the value of such an option is not completed with file
    // names or options.
    out += "    " + valuePattern + ")\n        return ;;\n    esac\n";
    out += "    local options\n    case \"$command\" in\n";
    for (const CommandRow& command : kCommandTable) {
        std::vector<std::string> names;
        for (const OptionRow& option : kOptionTable) {
            // Keeps the options whose mask has this command's bit, and leaves out the
            // end-of-options row.
            if ((option.commands & command.bit) == 0 || option.id == OptionId::kEndOfOptions)
                continue;
            names.push_back(option.longName);
            if (option.shortName != nullptr)
                names.push_back(option.shortName);
        }
        out += "    " + std::string(command.name) + ") options=\"" + words(names) + "\" ;;\n";
    }
    // After an unknown command there is no option list to offer.
    out += "    *) return ;;\n    esac\n";
    // A word that begins with '-' is completed from the options, any other as a file name. "-o
    // filenames" makes bash treat the results as paths, with a slash after folders and special
    // characters quoted.
    out += "    if [[ $cur == -* ]]; then\n        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n    fi\n}\ncomplete -o filenames -F _drovask drovask\n";
    std::fputs(out.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    // argc counts the program's name, so "man" needs exactly one word after it and "bash" none.
    // Everything else falls through to the usage line and exit code 2.
    if (mode == "man" && argc == 3) {
        writeManPage(argv[2]);
        return 0;
    }
    if (mode == "bash" && argc == 2) {
        writeBashCompletion();
        return 0;
    }
    std::fputs("usage: drovask_docs man VERSION | drovask_docs bash\n", stderr);
    return 2;
}
