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

# The shipped Windows DLL in wine, on the build machine's own file system
# shared over 9p (wine-arguments names the programs there, one NUL-terminated
# word each, handed on as arguments and never read as shell code). wine needs a
# socket under /tmp (9p cannot hold one) and the device nodes of this
# kernel (qemu opens none through 9p), hence tmpfs and the bound /dev.
# It runs also after a failed scenario above; the first failure's code is
# handed back.
if [ "$status" -ne 70 ] && [ -f /e2e/wine-arguments ]; then
    mkdir -p /host
    if mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose host /host &&
        mount --bind /dev /host/dev && mount -t proc proc /host/proc &&
        mount -t sysfs sysfs /host/sys && mount -t tmpfs tmpfs /host/tmp &&
        mount -t tmpfs tmpfs /host/run; then
        # guest-wine.sh VCARD PREFIX NAME:RUN-DIR..., the script first.
        /bin/sh /e2e/guest-arguments.sh /e2e/wine-arguments chroot /host /bin/sh
        wine_status=$?
        [ "$wine_status" -eq 0 ] || wine_status=$((wine_status + 80))
    else
        echo "init: cannot share the build machine's file system"
        wine_status=71
    fi
    echo "init: wine runs exited with status $wine_status"
    [ "$status" -ne 0 ] || status=$wine_status
fi
echo "init: test program exited with status $status"

# qemu's isa-debug-exit device at port 0xf4 ends the machine with exit code
# (value * 2 + 1).
printf "$(printf '\\%03o' "$status")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
poweroff -f
