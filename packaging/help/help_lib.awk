# Reading a program's help: the parts the manual page and the shell
# completion are both made from. POSIX awk.
#
# The help's layout:
#   usage: SYNOPSIS
#   paragraphs of description
#   heading:                  a line of its own, ending in a colon
#     term    text            list items: a term, two spaces, its text;
#     -s, --slot N  text      an option may be followed by a single space;
#                             its value is NAME, <name> or a|b (the values)

# Reads the output of a command into lines[1..n]; -1 if it failed.
function read_help(command, lines,    line, count, status) {
    count = 0
    status = "?"
    command = command " 2>/dev/null; echo \"@exit $?\""
    while ((command | getline line) > 0) {
        if (line ~ /^@exit [0-9]+$/) {
            status = substr(line, 7)
        } else {
            lines[++count] = line
        }
    }
    close(command)
    return status == "0" ? count : -1
}

# "  -s, --slot N    text" or "  --silent-after N text": sets opt_term and
# opt_def. A value name is written in capitals.
function split_option(line,    rest, left, word) {
    rest = strip(line)
    left = ""
    if (match(rest, /^-[A-Za-z0-9?], /)) {
        left = substr(rest, 1, RLENGTH)
        rest = substr(rest, RLENGTH + 1)
    }
    if (!match(rest, /^-(-[A-Za-z0-9][A-Za-z0-9-]*|[A-Za-z0-9?])/)) return 0
    left = left substr(rest, 1, RLENGTH)
    rest = substr(rest, RLENGTH + 1)
    # The value: NAME, <name>, or the values it may take: csv|json.
    if (match(rest, /^[ =]([A-Z][A-Z0-9_]*|<[^> ]+>|[a-z0-9][a-z0-9_.-]*(\|[a-z0-9][a-z0-9_.-]*)+)([ \t]|$)/)) {
        word = substr(rest, 2, RLENGTH - 1)
        sub(/[ \t]$/, "", word)
        left = left " " word
        rest = substr(rest, RLENGTH)
    }
    if (rest != "" && rest !~ /^[ \t]/) return 0
    opt_term = left
    opt_def = strip(rest)
    return 1
}

# "  term  text": a term and its text, two or more spaces apart.
function split_item(line,    rest, at) {
    rest = strip(line)
    at = index(rest, "  ")
    if (at == 0) return 0
    it_term = substr(rest, 1, at - 1)
    it_def = strip(substr(rest, at))
    return 1
}

function strip(text) {
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+$/, "", text)
    return text
}

# A word for sh -c, whatever it holds.
function shell_word(text) {
    gsub(/'/, "'\\''", text)
    return "'" text "'"
}

# A heading: "options:", alone on its line.
function is_heading(line, after_blank) {
    if (line !~ /^[A-Za-z][A-Za-z ]*:$/ || length(line) >= 40) return 0
    if (after_blank) return 1
    return tolower(line) ~ /^(commands|options|global options|exit codes|exit status|examples?|environment|files):$/
}
