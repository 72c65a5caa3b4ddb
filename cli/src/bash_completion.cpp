/*
 * Builds a bash script as one string from the command and option tables. bashCompletion() gathers
 * the command names, then the global options, then each command's own options and first words, as
 * space-separated lists and case arms. The fixed completer at the end reads those lists and
 * functions at run time, so their names and spacing must match what it looks for.
 */
#include "bash_completion.hpp"

#include <string_view>

#include "command.hpp"
#include "help.hpp"

namespace vorlan::cli {

namespace {

// What the tables give never holds a quote; the words go between ' '.
void appendWords(std::string& words, std::string_view word) {
    words += (words.empty() ? "" : " ") + std::string(word);
}

// Short name c and name count give "-c --count"; without a short name the result is "--count"
// alone. bashCompletion() counts on at most one space in it.
std::string namesOf(const Option& option) {
    std::string names;
    if (option.shortName != '\0') {
        // Braces make a string of these two characters; parentheses would choose the constructor
        // that takes a length and a fill character.
        names = std::string{'-', option.shortName};
    }
    appendWords(names, "--" + std::string(option.name));
    return names;
}

// The literal words a usage puts right after the command: "vorlan raw read
// ... | vorlan raw write ..." gives "read write".
std::string wordsAfter(const Command& command) {
    const std::string lead = "vorlan " + std::string(command.name) + " ";
    std::string words;
    std::string_view usage = command.usage;
    for (std::size_t at = usage.find(lead); at != std::string_view::npos;
         at = usage.find(lead, at + 1)) {
        const std::string_view rest = usage.substr(at + lead.size());
        const std::string_view word = rest.substr(0, rest.find(' '));
        // A literal word has lowercase letters and hyphens only. "[--slot" and "FILE" hold other
        // characters and are skipped, so a usage that goes straight to its options adds nothing.
        if (!word.empty() &&
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string_view::npos) {
            appendWords(words, word);
        }
    }
    return words;
}

// The part of the script that is the same for every table: finds the
// command among the words and completes what may stand at the cursor.
constexpr std::string_view kCompleter = R"bash(
_vorlan() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local i word command='' positionals=0
    COMPREPLY=()
    if [[ $_vorlan_file_options == *" $prev "* ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
    fi
    if [[ $_vorlan_value_options == *" $prev "* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_vorlan_values_of "$prev")" -- "$cur")
        return
    fi
    # The command is the first word that is neither an option nor the
    # value of one; count the words after it.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            continue
        elif [[ $_vorlan_value_options == *" ${COMP_WORDS[i - 1]} "* ]]; then
            continue
        elif [[ -z $command ]]; then
            command=$word
        else
            positionals=$((positionals + 1))
        fi
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_vorlan_global_options $(_vorlan_options_of "$command")" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_vorlan_commands" -- "$cur")
    elif ((positionals == 0)); then
        mapfile -t COMPREPLY < <(compgen -W "$(_vorlan_words_of "$command")" -- "$cur")
    fi
}
complete -F _vorlan vorlan
)bash";

}  // namespace

std::string bashCompletion() {
    std::string commands;
    for (const Command* command : allCommands()) {
        appendWords(commands, command->name);
    }
    std::string global;
    // Both lists start with a space and each entry ends with one, because the script searches for
    // the previous word with a space on either side. Without this one the first entry would not
    // match.
    std::string valued = " ";
    std::string files = " ";
    std::string values;
    // Records an option that takes a value; a plain flag changes nothing. An option shared by
    // several commands, such as --slot, is recorded at its first appearance only, so the choices
    // seen first stand for all of them.
    auto note = [&](const Option& option) {
        const std::string names = namesOf(option);
        if (option.takesValue() && valued.find(" " + names + " ") == std::string::npos) {
            valued += names + " ";
            // A file option stands in both lists: the script tests the file list first, but uses
            // only the value list to skip option values when it looks for the command.
            if (option.takesFile) {
                files += names + " ";
            }
            if (!option.choices.empty()) {
                std::string choices;
                for (const std::string_view choice : option.choices) {
                    appendWords(choices, choice);
                }
                std::string pattern = names;
                // A case arm separates its patterns with a bar: "-f --format" becomes
                // "-f|--format".
                if (const std::size_t space = pattern.find(' '); space != std::string::npos) {
                    pattern[space] = '|';
                }
                values += "    " + pattern + ") echo '" + choices + "' ;;\n";
            }
        }
    };
    for (const Option& option : globalOptions()) {
        appendWords(global, namesOf(option));
        note(option);
    }
    std::string optionsOf;
    // The double quotes let the shell expand the variable when the function runs, so help
    // completes the command names without a second copy of the list.
    std::string wordsOf = "    help) echo \"$_vorlan_commands\" ;;\n";
    for (const Command* command : allCommands()) {
        if (!command->options.empty()) {
            std::string names;
            for (const Option& option : command->options) {
                appendWords(names, namesOf(option));
                note(option);
            }
            optionsOf += "    " + std::string(command->name) + ") echo '" + names + "' ;;\n";
        }
        const std::string words = wordsAfter(*command);
        // help has its arm already, and bash runs the first arm that matches, so another would
        // have no effect.
        if (!words.empty() && command != &kHelpCommand) {
            wordsOf += "    " + std::string(command->name) + ") echo '" + words + "' ;;\n";
        }
    }
    return "# bash completion for vorlan, made by the tool from its own tables.\n\n"
           "_vorlan_commands='" +
           commands + "'\n_vorlan_global_options='" + global +
           "'\n# Options that take a value, and those whose value is a file name.\n"
           "_vorlan_value_options='" +
           valued + "'\n_vorlan_file_options='" + files +
           "'\n\n_vorlan_options_of() {\n    case $1 in\n" + optionsOf +
           "    esac\n}\n\n# The values an option takes, where they are a list.\n"
           "_vorlan_values_of() {\n    case $1 in\n" +
           values +
           "    esac\n}\n\n# The words a command takes first, such as raw read and raw write.\n"
           "_vorlan_words_of() {\n    case $1 in\n" +
           wordsOf + "    esac\n}\n" + std::string(kCompleter);
}

}  // namespace vorlan::cli
