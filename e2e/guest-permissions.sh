#!/bin/busybox sh
# Runs in the test machine before the end-to-end program: the card's udev
# rule and the vorlan tool's permission hint, on the real kernel and udev.
#
# A fresh hidraw node belongs to root alone: another user finds the card but
# cannot open it, and the tool says which node and what to do. Once udev has
# applied 70-vorlan.rules, a member of plugdev reads from the card.
# Exits with the number of failed checks.

passed=0
failed=0
check() {
    name=$1
    shift
    if "$@"; then
        echo "permissions: ok   $name"
        passed=$((passed + 1))
    else
        echo "permissions: FAIL $name"
        failed=$((failed + 1))
    fi
}

mkdir -p /etc/udev/rules.d /run/udev
cat >/etc/passwd <<'END'
root:x:0:0:root:/:/bin/sh
tester:x:1000:1000:tester:/tmp:/bin/sh
END
cat >/etc/group <<'END'
root:x:0:
plugdev:x:46:tester
tester:x:1000:
END
cp /e2e/70-vorlan.rules /etc/udev/rules.d/

/e2e/vorlan-vcard --kind 34 --rate 100 >/dev/null 2>&1 &
card=$!
tries=0
while [ ! -e /dev/hidraw0 ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
check "the emulated card has a hidraw node" [ -e /dev/hidraw0 ]

# Finding a card reads sysfs only, so the user sees it listed, with the hint.
su tester -c "/e2e/vorlan list" >/tmp/list.out 2>&1
status=$?
cat /tmp/list.out
check "without the rule the user still finds the card" [ "$status" -eq 0 ]
check "the hint names the node it cannot open" grep -q "/dev/hidraw0, but this user may not open it" /tmp/list.out
check "the hint names the udev rule" grep -q "70-vorlan.rules" /tmp/list.out
su tester -c "/e2e/vorlan read --count 32" >/tmp/read.out 2>&1
status=$?
cat /tmp/read.out
check "without the rule reading fails as no card (exit 3)" [ "$status" -eq 3 ]
check "and gives the hint in its one error line" grep -q "^vorlan: slot 0: no card could be opened: a card is attached at /dev/hidraw0.*70-vorlan.rules" /tmp/read.out

/e2e/systemd-udevd --daemon --resolve-names=early >/dev/null 2>&1
udevadm trigger --action=add --subsystem-match=hidraw
udevadm settle --timeout=30
ls -l /dev/hidraw0
check "the rule gives the node to plugdev" [ "$(stat -c %G /dev/hidraw0)" = plugdev ]
check "the rule makes the node 0660" [ "$(stat -c %a /dev/hidraw0)" = 660 ]
udevadm info -q property /dev/hidraw0 >/tmp/info.out
check "the rule tags the node for the desktop user (uaccess)" grep -q "TAGS=.*:uaccess:" /tmp/info.out

su tester -c "/e2e/vorlan list" >/tmp/list.out 2>&1
status=$?
cat /tmp/list.out
check "with the rule a plugdev member lists the card" [ "$status" -eq 0 ]
check "without a hint" sh -c '! grep -q "may not open" /tmp/list.out'
su tester -c "/e2e/vorlan read --count 32" >/tmp/read.out 2>&1
status=$?
check "and reads a block from it (exit 0)" [ "$status" -eq 0 ]
check "of kind 34" grep -q "^1,0,[0-9.]*,[0-9]*,[0-9]*,[0-9]*,[0-9]*,[0-9]*,34," /tmp/read.out

udevadm control --exit
kill "$card"
wait "$card" 2>/dev/null
echo "permissions: $passed passed, $failed failed"
exit "$failed"
