#!/bin/busybox sh
# /init of the test machine: mounts the kernel's file systems, loads the HID
# modules, runs the end-to-end test program and hands its exit code to qemu.

/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# No tmpfs on /tmp: the programs' libraries may sit under the build
# folder's own path, which can lie below /tmp.

status=0
# hid-generic must be there before the first card is created, or nothing
# binds the card and no hidraw node appears.
for module in $(cat /lib/modules/load-order); do
    if ! insmod "/lib/modules/$module"; then
        echo "init: cannot load $module"
        status=70
    fi
done

if [ "$status" -eq 0 ] && [ -x /e2e/guest-permissions.sh ]; then
    /e2e/guest-permissions.sh
    status=$?
fi
if [ "$status" -eq 0 ]; then
    /e2e/vorlan-e2e --vcard /e2e/vorlan-vcard
    status=$?
fi
echo "init: test program exited with status $status"

# qemu's isa-debug-exit device at port 0xf4 ends the machine with exit code
# (value * 2 + 1).
printf "$(printf '\\%03o' "$status")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
poweroff -f
