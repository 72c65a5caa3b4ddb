// How the exported calls move a slot between its states: the open and the
// close, the open every per-card call makes for itself, and what each
// failure leaves behind. Host programs are written against these rules, so
// they live here and nowhere else.
#pragma once

#include <cstdint>

namespace vorlan {

// OpenZunDevice and CloseZunDevice on a clamped slot index.
int32_t OpenSlot(uint16_t slot);
int32_t CloseSlot(uint16_t slot);

// The per-card calls that open their slot for themselves.
enum class Caller { GetZunData, ZunSencer, SetZunParam, GetZunOnce, SetZunOnce };

// Opens the slot unless it is open already. False when the open failed: the
// caller then answers VORLAN_NO_CARD, whatever the open gave.
bool OpenForCall(uint16_t slot, Caller caller);

// The third failed read of one GetZunData call.
void OnReadFailures(uint16_t slot);
// SetZunParam's hid_write wrote nothing.
void OnParamWriteFailed(uint16_t slot);
// GetZunOnce's read failed.
void OnRawReadFailed(uint16_t slot);
// SetZunOnce handed its report to hid_write.
void OnRawWritten(uint16_t slot);

// The parameter report ID, shared by every slot: acquisition met a marker
// report, sensor readout took a sensor frame; and the ID the next parameter
// command goes out with.
void OnMarkerReport();
void OnSensorFrame();
uint8_t ParamReportId();

// The library is being unloaded: every device still open is closed.
void OnLibraryUnload();

}  // namespace vorlan
