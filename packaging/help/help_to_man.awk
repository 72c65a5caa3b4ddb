# Writes a manual page from a program's own help, so that the page says what
# the program says and cannot fall behind it.
#
#   awk -v tool=PROGRAM -v name=NAME -v summary=TEXT -v version=TEXT \
#       -v date=YYYY-MM-DD [-v see_also="a(1), b(1)"] [-v output=FILE] \
#       -f help_lib.awk -f help_to_man.awk
#
# Runs `PROGRAM --help` and reads it as help_lib.awk describes; indented
# lines in the description are shown as they are.
# A "commands:" list names subcommands: each gets a subsection rendered from
# `PROGRAM help COMMAND` (its usage joins the synopsis); a command that has no
# help of its own keeps its summary. An "example:" section is shown as it is.
# Options in the lines before any heading form the OPTIONS section.
# POSIX awk (mawk, gawk, busybox).

BEGIN {
    if (tool == "" || name == "") {
        print "help_to_man.awk: tool and name must be given" > "/dev/stderr"
        exit 2
    }
    if (output == "") output = "/dev/stdout"
    nsections = 0
    n = read_help(shell_word(tool) " --help", top)
    if (n < 0) {
        print "help_to_man.awk: " tool " --help failed" > "/dev/stderr"
        exit 1
    }
    usage = top[1]
    if (usage !~ /^usage: /) {
        print "help_to_man.awk: " tool " --help does not begin with \"usage: \"" > "/dev/stderr"
        exit 1
    }
    add("SYNOPSIS", synopsis_line(substr(usage, 8)))
    render(top, n, 1, "")
    print_page()
}


# Output goes into sections, printed in man page order at the end.
function add(section, text) {
    if (!(section in body)) {
        order[++nsections] = section
        body[section] = ""
    }
    body[section] = body[section] text "\n"
}

function section_name(heading, level) {
    heading = tolower(heading)
    if (heading == "global options" || heading == "options") return level == 1 ? "OPTIONS" : "Options"
    if (heading == "exit codes" || heading == "exit status") return "EXIT STATUS"
    if (heading == "example" || heading == "examples") return level == 1 ? "EXAMPLES" : "Example"
    if (level == 1) return toupper(heading)
    return toupper(substr(heading, 1, 1)) substr(heading, 2)
}

# Renders the lines after the usage line. Level 1 is the page itself, level
# 2 a command's subsection (target: where its text goes; skip: a heading
# whose list the page has already, such as the global options).
function render(lines, n, level, skip,    i, line, heading, target, kind, text, prose, pre, after_blank, term, def) {
    target = level == 1 ? "DESCRIPTION" : "COMMANDS"
    kind = "text"          # text, list, example, skip
    prose = ""             # the paragraph being collected
    pre = 0                # inside a block shown as it is
    after_blank = 1
    for (i = 2; i <= n; i++) {
        line = lines[i]
        if (line ~ /^[ \t]*$/) {
            prose = flush(target, prose)
            pre = end_pre(target, pre)
            after_blank = 1
            continue
        }
        if (is_heading(line, after_blank)) {
            prose = flush(target, prose)
            pre = end_pre(target, pre)
            heading = substr(line, 1, length(line) - 1)
            if (skip != "" && tolower(heading) == skip) {
                kind = "skip"
                continue
            }
            kind = tolower(heading) ~ /^examples?$/ ? "example" : "list"
            if (level == 1) {
                target = section_name(heading, 1)
            } else {
                add(target, ".PP")
                add(target, "\\fI" esc(section_name(heading, 2)) ":\\fP")
            }
            if (tolower(heading) == "commands" && level == 1) {
                kind = "commands"
            }
            after_blank = 0
            continue
        }
        after_blank = 0
        if (kind == "skip") continue

        if (line ~ /^[ \t]/ && kind == "example") {
            pre = start_pre(target, pre)
            add(target, esc(strip(line)))
            continue
        }
        if (line ~ /^[ \t]+-/ && split_option(line)) {
            # Options before any heading (a program without sections).
            if (kind == "text" && level == 1) {
                prose = flush(target, prose)
                target = "OPTIONS"
                kind = "list"
            }
            if (kind != "text") {
                item(target, option_term(opt_term), opt_def)
                continue
            }
        }
        if (line ~ /^[ \t]/ && (kind == "list" || kind == "commands")) {
            if (split_item(line)) {
                if (kind == "commands") {
                    command_section(it_term, it_def)
                } else {
                    item(target, "\\fB" esc(it_term) "\\fR", it_def)
                }
            } else {
                add(target, esc(strip(line)))       # the text of the item above, continued
            }
            continue
        }
        if (line ~ /^[ \t]/) {
            prose = flush(target, prose)
            pre = start_pre(target, pre)
            add(target, esc(strip(line)))
            continue
        }
        # Prose. After a list at the page's level it belongs to the
        # description (such as a closing "see also" sentence).
        pre = end_pre(target, pre)
        if (level == 1 && kind != "text") {
            target = "DESCRIPTION"
            kind = "text"
        }
        prose = prose (prose == "" ? "" : "\n") esc(line)
    }
    prose = flush(target, prose)
    pre = end_pre(target, pre)
}

function flush(target, prose) {
    if (prose != "") {
        add(target, ".PP")
        add(target, prose)
    }
    return ""
}

function start_pre(target, pre) {
    if (!pre) {
        add(target, ".PP")
        add(target, ".RS 4")
        add(target, ".nf")
    }
    return 1
}

function end_pre(target, pre) {
    if (pre) {
        add(target, ".fi")
        add(target, ".RE")
    }
    return 0
}

function item(target, term, def) {
    add(target, ".TP")
    add(target, term)
    add(target, esc(def))
}



# -s, --slot N: the option words bold, the value name italic.
function option_term(left,    words, count, i, out, word, comma) {
    count = split(left, words, " ")
    out = ""
    for (i = 1; i <= count; i++) {
        word = words[i]
        comma = ""
        if (word ~ /,$/) {
            comma = ","
            word = substr(word, 1, length(word) - 1)
        }
        if (word ~ /^-/) {
            out = out (i > 1 ? " " : "") "\\fB" esc(word) "\\fR" comma
        } else {
            out = out (i > 1 ? " " : "") "\\fI" esc(word) "\\fR" comma
        }
    }
    return out
}

# A subcommand: its own help when it has one, otherwise its summary.
function command_section(command, summary,    lines, count, cusage) {
    add("COMMANDS", ".SS " command)
    count = read_help(shell_word(tool) " help " shell_word(command), lines)
    if (count < 1 || lines[1] !~ /^usage: /) {
        add("COMMANDS", esc(summary))
        return
    }
    cusage = substr(lines[1], 8)
    add("SYNOPSIS", synopsis_line(cusage))
    add("COMMANDS", ".PP")
    add("COMMANDS", "\\fB" esc(cusage) "\\fR")
    render(lines, count, 2, "global options")
}

# One line of the synopsis, alternatives ("a | b") on lines of their own.
function synopsis_line(text,    parts, count, i, out, prog) {
    prog = name " "
    count = split(text, parts, " [|] " name " ")
    out = ""
    for (i = 1; i <= count; i++) {
        out = out (i > 1 ? "\n.br\n" : "") "\\fB" esc(name) "\\fR " esc(i > 1 ? parts[i] : substr(parts[i], length(prog) + 1))
    }
    return (body["SYNOPSIS"] == "" ? "" : ".br\n") out
}


# Text for groff: backslashes kept, the hyphens of options as minus signs
# (so that they can be copied and typed), no line taken for a request.
function esc(text,    out, i, c, prev, inopt) {
    gsub(/\\/, "\\e", text)
    gsub(/°/, "\\(de", text)
    out = ""
    prev = " "
    inopt = 0              # inside a word that began with a hyphen: --bad-crc
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "-" && (inopt || prev ~ /[ [(|=,\/'"]/ || i == 1)) {
            out = out "\\-"
            inopt = 1
        } else {
            out = out c
            if (c !~ /[A-Za-z0-9_]/) inopt = 0
        }
        prev = c
    }
    if (out ~ /^[.']/) out = "\\&" out
    return out
}

function print_page(    i, s, wanted, count, done) {
    printf ".TH %s 1 \"%s\" \"%s\" \"User Commands\"\n", toupper(name), date, version > output
    print ".nh" > output
    print ".SH NAME" > output
    print esc(name) " \\- " esc(summary) > output
    count = split("SYNOPSIS DESCRIPTION COMMANDS OPTIONS", wanted, " ")
    wanted[++count] = "EXIT STATUS"
    for (i = 1; i <= count; i++) {
        print_section(wanted[i])
        done[wanted[i]] = 1
    }
    for (i = 1; i <= nsections; i++) {
        s = order[i]
        if (!(s in done) && s != "EXAMPLES") print_section(s)
    }
    print_section("EXAMPLES")
    if (see_also != "") {
        print ".SH SEE ALSO" > output
        print esc(see_also) > output
    }
}

function print_section(s) {
    if (!(s in body)) return
    print ".SH " s > output
    if (s == "SYNOPSIS") print ".ad l" > output
    printf "%s", body[s] > output
    if (s == "SYNOPSIS") print ".ad" > output
}
