# Writes the bash completion of a program from its own help, so that it
# completes what the program takes and cannot fall behind it.
#
#   awk -v tool=PROGRAM -v name=NAME [-v output=FILE] \
#       -f help_lib.awk -f help_to_bash_completion.awk
#
# From `PROGRAM --help`: the commands (the "commands:" list) and the options
# of every section; from `PROGRAM help COMMAND`: each command's options, and
# the literal words its usage puts right after the command ("raw read |
# raw write" gives read and write). An option whose value is named FILE, PATH
# or DIR completes file names; another value completes nothing.

BEGIN {
    if (tool == "" || name == "") {
        print "help_to_bash_completion.awk: tool and name must be given" > "/dev/stderr"
        exit 2
    }
    if (output == "") output = "/dev/stdout"
    n = read_help(shell_word(tool) " --help", top)
    if (n < 1) {
        print "help_to_bash_completion.awk: " tool " --help failed" > "/dev/stderr"
        exit 1
    }
    global = options_of(top, n, "")
    commands = ""
    ncommands = 0
    in_commands = 0
    for (i = 2; i <= n; i++) {
        if (is_heading(top[i], top[i - 1] == "")) {
            in_commands = tolower(top[i]) == "commands:"
            continue
        }
        if (in_commands && top[i] ~ /^[ \t]+[a-z]/) {
            word = strip(top[i])
            sub(/[ \t].*/, "", word)
            commands = commands (commands == "" ? "" : " ") word
            command[++ncommands] = word
        }
    }
    if (ncommands == 0) {
        print "help_to_bash_completion.awk: " tool " --help lists no commands" > "/dev/stderr"
        exit 1
    }
    for (c = 1; c <= ncommands; c++) {
        count = read_help(shell_word(tool) " help " shell_word(command[c]), lines)
        if (count < 1 || lines[1] !~ /^usage: /) continue
        command_options[c] = options_of(lines, count, "global options")
        command_words[c] = words_after(substr(lines[1], 8), command[c])
    }
    write_script()
}

# Every option in lines[2..n] but those under the heading skip; records
# which take a value, and which of those a file name.
function options_of(lines, n, skip,    i, all, words, count, j, skipping) {
    all = ""
    skipping = 0
    for (i = 2; i <= n; i++) {
        if (is_heading(lines[i], lines[i - 1] == "")) {
            skipping = skip != "" && tolower(lines[i]) == skip ":"
            continue
        }
        if (skipping || lines[i] !~ /^[ \t]+-/ || !split_option(lines[i])) continue
        count = split(opt_term, words, " ")
        for (j = 1; j <= count; j++) {
            sub(/,$/, "", words[j])
            if (words[j] !~ /^-/) continue
            all = all (all == "" ? "" : " ") words[j]
            if (words[count] ~ /^-/ || (words[j] in takes_value)) continue
            takes_value[words[j]] = 1
            value_options = value_options " " words[j]
            if (words[count] ~ /^(FILE|PATH|DIR)$/ || words[count] ~ /^<(file|path|dir)[^>]*>$/) {
                file_options = file_options " " words[j]
            } else if (words[count] ~ /[|]/) {
                choices = words[count]
                gsub(/[|]/, " ", choices)
                nchoices++
                choice_option[nchoices] = words[j]
                choice_words[nchoices] = choices
            }
        }
    }
    return all
}

# The literal words the usage line(s) put right after "NAME COMMAND".
function words_after(usage, cmd,    alternatives, count, i, tokens, found, seen) {
    found = ""
    count = split(usage, alternatives, " [|] ")
    for (i = 1; i <= count; i++) {
        if (split(alternatives[i], tokens, " ") < 3) continue
        if (tokens[1] != name || tokens[2] != cmd || tokens[3] !~ /^[a-z][a-z0-9-]*$/) continue
        if (!((tokens[3]) in seen)) {
            seen[tokens[3]] = 1
            found = found (found == "" ? "" : " ") tokens[3]
        }
    }
    return found
}

function write_script(    fn, c) {
    fn = "_" name
    gsub(/[^A-Za-z0-9_]/, "_", fn)
    print "# bash completion for " name ", made from its help when it was built." > output
    print "" > output
    print fn "_commands='" commands "'" > output
    print fn "_global_options='" global "'" > output
    print "# Options that take a value, and those whose value is a file name." > output
    print fn "_value_options='" value_options " '" > output
    print fn "_file_options='" file_options " '" > output
    print "" > output
    print fn "_options_of() {" > output
    print "    case $1 in" > output
    for (c = 1; c <= ncommands; c++) {
        if (command_options[c] != "") print "    " command[c] ") echo '" command_options[c] "' ;;" > output
    }
    print "    esac" > output
    print "}" > output
    print "" > output
    print "# The values an option may take, where its help lists them (a|b)." > output
    print fn "_values_of() {" > output
    print "    case $1 in" > output
    for (c = 1; c <= nchoices; c++) print "    " choice_option[c] ") echo '" choice_words[c] "' ;;" > output
    print "    esac" > output
    print "}" > output
    print "" > output
    print "# The words a command takes first, such as raw read and raw write." > output
    print fn "_words_of() {" > output
    print "    case $1 in" > output
    if (" " commands " " ~ / help /) print "    help) echo \"$" fn "_commands\" ;;" > output
    for (c = 1; c <= ncommands; c++) {
        if (command_words[c] != "") print "    " command[c] ") echo '" command_words[c] "' ;;" > output
    }
    print "    esac" > output
    print "}" > output
    print "" > output
    print fn "() {" > output
    print "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}" > output
    print "    local i word command='' positionals=0" > output
    print "    COMPREPLY=()" > output
    print "    if [[ $" fn "_file_options == *\" $prev \"* ]]; then" > output
    print "        compopt -o filenames 2>/dev/null" > output
    print "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")" > output
    print "        return" > output
    print "    fi" > output
    print "    if [[ $" fn "_value_options == *\" $prev \"* ]]; then" > output
    print "        mapfile -t COMPREPLY < <(compgen -W \"$(" fn "_values_of \"$prev\")\" -- \"$cur\")" > output
    print "        return" > output
    print "    fi" > output
    print "    # The command is the first word that is neither an option nor the" > output
    print "    # value of one; count the words after it." > output
    print "    for ((i = 1; i < COMP_CWORD; i++)); do" > output
    print "        word=${COMP_WORDS[i]}" > output
    print "        if [[ $word == -* ]]; then" > output
    print "            continue" > output
    print "        elif [[ $" fn "_value_options == *\" ${COMP_WORDS[i - 1]} \"* ]]; then" > output
    print "            continue" > output
    print "        elif [[ -z $command ]]; then" > output
    print "            command=$word" > output
    print "        else" > output
    print "            positionals=$((positionals + 1))" > output
    print "        fi" > output
    print "    done" > output
    print "    if [[ $cur == -* ]]; then" > output
    print "        mapfile -t COMPREPLY < <(compgen -W \"$" fn "_global_options $(" fn "_options_of \"$command\")\" -- \"$cur\")" > output
    print "    elif [[ -z $command ]]; then" > output
    print "        mapfile -t COMPREPLY < <(compgen -W \"$" fn "_commands\" -- \"$cur\")" > output
    print "    elif ((positionals == 0)); then" > output
    print "        mapfile -t COMPREPLY < <(compgen -W \"$(" fn "_words_of \"$command\")\" -- \"$cur\")" > output
    print "    fi" > output
    print "}" > output
    print "complete -F " fn " " name > output
}
