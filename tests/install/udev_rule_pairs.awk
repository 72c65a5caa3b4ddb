# Parses a udev rules file the way udev reads it and prints every key-value
# pair as "line<TAB>KEY<TAB>OP<TAB>VALUE". Stops with a message on stderr and
# exit status 1 at the first pair udev would reject or silently ignore (an
# unknown key, an operator the key does not take, a value without quotes, a
# mode that is not octal) or that leaves out the comma between pairs. udevadm verify does this on
# systemd 254 and later; Debian 12 has 252.

function fail(message) {
    printf "%s:%d: %s\n", FILENAME, start_line, message > "/dev/stderr"
    failed = 1
    exit 1
}

function skip_blanks() { sub(/^[ \t]+/, "", rest) }

# Which operators a key takes. Match keys compare (== !=); assignment keys
# set (= := and, for lists, += -=); some keys are both.
function allowed(base, op) {
    if (base ~ /^(ACTION|DEVPATH|KERNELS?|SUBSYSTEMS?|DRIVERS?|ATTRS|TAGS|TEST|PROGRAM|RESULT|CONST)$/)
        return op == "==" || op == "!="
    if (op == "==" || op == "!=")
        return base ~ /^(NAME|SYMLINK|TAG|ENV|ATTR|SYSCTL)$/
    if (base ~ /^(SYMLINK|TAG)$/)
        return 1
    if (base ~ /^(ENV|RUN|OPTIONS|SECLABEL)$/)
        return op != "-="
    if (base ~ /^(NAME|ATTR|SYSCTL|OWNER|GROUP|MODE)$/)
        return op == "=" || op == ":="
    if (base ~ /^(LABEL|GOTO|IMPORT)$/)
        return op == "="
    return 0
}

BEGIN {
    known = "^(ACTION|DEVPATH|KERNELS?|SUBSYSTEMS?|DRIVERS?|ATTRS?|TAGS?|TEST|PROGRAM|RESULT|CONST|" \
            "NAME|SYMLINK|ENV|SYSCTL|RUN|OPTIONS|SECLABEL|OWNER|GROUP|MODE|LABEL|GOTO|IMPORT)$"
}

function check_key(key, base, attribute) {
    if (base !~ known)
        fail("unknown key " key)
    if (!allowed(base, op))
        fail("key " key " does not take the operator " op)
    if (base ~ /^(ATTRS?|SYSCTL|ENV|IMPORT|CONST|SECLABEL)$/ && attribute == "")
        fail("key " base " needs an attribute in braces")
    if (base !~ /^(ATTRS?|SYSCTL|ENV|IMPORT|CONST|SECLABEL|TEST|RUN)$/ && attribute != "")
        fail("key " base " takes no attribute")
}

{
    # A backslash at the end of a line continues the rule on the next one.
    if (pending != "") {
        line = pending $0
    } else {
        line = $0
        start_line = FNR
    }
    if (line ~ /\\$/) {
        pending = substr(line, 1, length(line) - 1)
        next
    }
    pending = ""
    if (line ~ /^[ \t]*(#|$)/)
        next

    rest = line
    pairs = 0
    matches = 0
    while (1) {
        skip_blanks()
        if (rest == "")
            break
        if (pairs > 0) {
            if (substr(rest, 1, 1) != ",")
                fail("missing comma before: " rest)
            rest = substr(rest, 2)
            skip_blanks()
        }
        if (!match(rest, /^[A-Za-z_]+(\{[^}"]*\})?/))
            fail("expected a key at: " rest)
        key = substr(rest, 1, RLENGTH)
        rest = substr(rest, RLENGTH + 1)
        base = key
        attribute = ""
        if (match(key, /\{/)) {
            base = substr(key, 1, RSTART - 1)
            attribute = substr(key, RSTART + 1, length(key) - RSTART - 1)
        }
        skip_blanks()
        if (!match(rest, /^(==|!=|\+=|-=|:=|=)/))
            fail("expected an operator after " key)
        op = substr(rest, 1, RLENGTH)
        rest = substr(rest, RLENGTH + 1)
        check_key(key, base, attribute)
        skip_blanks()
        if (substr(rest, 1, 1) != "\"")
            fail("value of " key " is not in double quotes")
        i = 2
        while (i <= length(rest) && substr(rest, i, 1) != "\"") {
            if (substr(rest, i, 1) == "\\")
                i++
            i++
        }
        if (i > length(rest))
            fail("value of " key " has no closing quote")
        value = substr(rest, 2, i - 2)
        rest = substr(rest, i + 1)
        if (base == "MODE" && value !~ /^[0-7][0-7][0-7][0-7]?$/)
            fail("MODE is not an octal mode: " value)
        if (op == "==" || op == "!=")
            matches++
        pairs++
        printf "%d\t%s\t%s\t%s\n", start_line, key, op, value
    }
    if (matches == 0 && line !~ /LABEL=/)
        fail("rule matches nothing: it would apply to every device")
}

END {
    if (!failed && pending != "")
        fail("the last line ends in a backslash")
}
