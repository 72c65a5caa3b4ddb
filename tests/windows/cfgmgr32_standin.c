/*
 * A stand-in cfgmgr32.dll for running the shipped vorlan.dll under wine 8.0.
 * For the tests only; never shipped.
 *
 * hidapi's Windows backend loads cfgmgr32.dll at run time and needs six of
 * its functions. wine 8.0 exports no CM_Get_Device_Interface_PropertyW at
 * all (so hid_init fails), and its CM_Get_Device_Interface_List_SizeW and
 * CM_Get_Device_Interface_ListW are stubs that list nothing. This DLL, put
 * beside the test program and preferred with WINEDLLOVERRIDES=cfgmgr32=n,b,
 * implements those three through setupapi, which wine does implement; the
 * other three are forwarded to setupapi (see cfgmgr32_standin.def).
 */
#include <windows.h>

#include <devpropdef.h>
#include <setupapi.h>
#include <wchar.h>

typedef DWORD CONFIGRET;

#define MAX_DEVICE_ID_LEN 200

#define CR_SUCCESS 0x00
#define CR_INVALID_POINTER 0x03
#define CR_FAILURE 0x13
#define CR_BUFFER_SMALL 0x1A
#define CR_NO_SUCH_VALUE 0x25
#define CR_NO_SUCH_DEVICE_INTERFACE 0x37

/* DEVPKEY_Device_InstanceId: the only property hidapi asks an interface for. */
static const DEVPROPKEY kInstanceIdKey = {
    {0x78c34fc8, 0x104a, 0x4aca, {0x9e, 0xa4, 0x52, 0x4d, 0x52, 0x99, 0x6e, 0x57}}, 256};

/* Walks the present interfaces of a class; with a buffer, writes their paths
 * as a list of NUL-terminated strings closed by one more NUL. Returns the
 * length in WCHARs the whole list needs. */
static ULONG InterfaceList(const GUID* interfaceClass, const WCHAR* enumerator, WCHAR* buffer,
                           ULONG capacity) {
    ULONG needed = 0;
    HDEVINFO set = SetupDiGetClassDevsW(interfaceClass, enumerator, NULL,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVICE_INTERFACE_DATA data = {.cbSize = sizeof data};
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, NULL, interfaceClass, i, &data); ++i) {
            union {
                SP_DEVICE_INTERFACE_DETAIL_DATA_W detail;
                BYTE bytes[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1024 * sizeof(WCHAR)];
            } space;
            space.detail.cbSize = sizeof space.detail;
            if (!SetupDiGetDeviceInterfaceDetailW(set, &data, &space.detail, sizeof space, NULL,
                                                  NULL)) {
                continue;
            }
            const ULONG length = (ULONG)wcslen(space.detail.DevicePath) + 1;
            if (buffer != NULL && needed + length < capacity) {
                memcpy(buffer + needed, space.detail.DevicePath, length * sizeof(WCHAR));
            }
            needed += length;
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    if (buffer != NULL && needed < capacity) {
        buffer[needed] = 0;
    }
    return needed + 1;
}

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClass,
                                                    WCHAR* deviceId, ULONG flags) {
    (void)flags;
    if (length == NULL || interfaceClass == NULL) {
        return CR_INVALID_POINTER;
    }
    *length = InterfaceList(interfaceClass, deviceId, NULL, 0);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID interfaceClass, WCHAR* deviceId,
                                               WCHAR* buffer, ULONG capacity, ULONG flags) {
    (void)flags;
    if (interfaceClass == NULL || buffer == NULL || capacity == 0) {
        return CR_INVALID_POINTER;
    }
    const ULONG needed = InterfaceList(interfaceClass, deviceId, buffer, capacity);
    return needed <= capacity ? CR_SUCCESS : CR_BUFFER_SMALL;
}

/* The device instance ID of the device behind an interface path. (wine
 * 8.0's SetupDiOpenDeviceInterfaceW is a stub, so under wine this gives
 * CR_NO_SUCH_DEVICE_INTERFACE and hidapi goes on without a bus type.) */
CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW(LPCWSTR interfacePath, const DEVPROPKEY* key,
                                                   DEVPROPTYPE* type, PBYTE value, PULONG size,
                                                   ULONG flags) {
    (void)flags;
    if (interfacePath == NULL || key == NULL || type == NULL || size == NULL) {
        return CR_INVALID_POINTER;
    }
    if (memcmp(key, &kInstanceIdKey, sizeof kInstanceIdKey) != 0) {
        return CR_NO_SUCH_VALUE;
    }
    HDEVINFO set = SetupDiCreateDeviceInfoList(NULL, NULL);
    if (set == INVALID_HANDLE_VALUE) {
        return CR_FAILURE;
    }
    CONFIGRET result = CR_NO_SUCH_DEVICE_INTERFACE;
    SP_DEVICE_INTERFACE_DATA interfaceData = {.cbSize = sizeof interfaceData};
    SP_DEVINFO_DATA device = {.cbSize = sizeof device};
    WCHAR id[MAX_DEVICE_ID_LEN];
    /* The set holds the one device whose interface was opened. */
    if (SetupDiOpenDeviceInterfaceW(set, interfacePath, 0, &interfaceData) &&
        SetupDiEnumDeviceInfo(set, 0, &device) &&
        SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, NULL)) {
        const ULONG bytes = (ULONG)((wcslen(id) + 1) * sizeof(WCHAR));
        *type = DEVPROP_TYPE_STRING;
        if (value == NULL || *size < bytes) {
            result = CR_BUFFER_SMALL;
        } else {
            memcpy(value, id, bytes);
            result = CR_SUCCESS;
        }
        *size = bytes;
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}
