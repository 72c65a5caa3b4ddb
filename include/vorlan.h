/*
 * vorlan — driver library for USB HID data-acquisition cards
 * (vendor ID 0x0482, product ID 0x5749).
 *
 * Up to sixteen cards are addressed by a slot index, 0 to 15. Discovery fills
 * the slots in the order in which the operating system lists the cards. Every
 * per-card function opens its card by itself when needed, so no call is
 * needed before the first one; the first call of a process pauses 2000 ms and
 * finds the cards.
 *
 * Slot index
 *   Every per-card function takes a 16-bit slot index. Values above 16 are
 *   taken as 16, a slot that never holds a card: calls on it fail.
 *
 * Buffers
 *   The caller owns every buffer. The library writes into it during the call,
 *   keeps no pointer to it and does not check its size: each function states
 *   the size it needs. Texts written to a caller's buffer carry no
 *   terminating zero.
 *
 * Result codes
 *   The codes the per-card functions share are named below
 *   (VORLAN_NO_CARD and the others); every other result is described at its
 *   function.
 *
 * Thread safety
 *   None. All calls share one process-wide slot table without any lock: the
 *   host must not let two calls into the library overlap. The library starts
 *   no threads.
 *
 * Time
 *   A read waits at most 1000 ms for a report. An open that has to search
 *   for the cards anew first pauses 2000 ms. No call can be cancelled, and
 *   GetZunData can take long: a card that sends nothing makes it wait
 *   1000 ms for every data position, 4 s for a count below 32 and 81920 s
 *   (22.8 hours) for the largest count (see GetZunData). A host that must
 *   stay responsive asks for no more positions than it needs, makes its
 *   calls from a thread of its own (one call at a time, as above), and can
 *   check that a card is sending before a long block with GetZunOnce,
 *   which reads one report: it returns after at most 1000 ms beyond the
 *   open, with 64 zeros when nothing came. ZunSencer also reads one.
 *
 * Diagnostics
 *   With VORLAN_DEBUG=1 in the environment when the library is loaded, it
 *   writes one line to stderr, starting "vorlan: ", for each search and
 *   what it found, each open and close, each report that was not taken as
 *   a frame and why, each wait that ran out, and each failed read or write
 *   with hidapi's text. Without it the library writes nothing.
 */
#ifndef VORLAN_H
#define VORLAN_H

#include <stdint.h> /* NOLINT(modernize-deprecated-headers): a C header */

#if defined(_WIN32)
#if defined(VORLAN_BUILDING)
#define VORLAN_API __declspec(dllexport)
#elif defined(VORLAN_STATIC) /* linked from a static copy, not vorlan.dll */
#define VORLAN_API
#else
#define VORLAN_API __declspec(dllimport)
#endif
#define VORLAN_CALL __cdecl
#else
#define VORLAN_API __attribute__((visibility("default")))
#define VORLAN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this header and of the library built from it. */
#define VORLAN_VERSION_MAJOR 0
#define VORLAN_VERSION_MINOR 2
#define VORLAN_VERSION_PATCH 0
/* "MAJOR.MINOR.PATCH", made from the three numbers above by the compiler. */
#define VORLAN_AS_STRING_IMPL(text) #text
#define VORLAN_AS_STRING(text) VORLAN_AS_STRING_IMPL(text)
#define VORLAN_VERSION_STRING \
    VORLAN_AS_STRING(VORLAN_VERSION_MAJOR.VORLAN_VERSION_MINOR.VORLAN_VERSION_PATCH)

/* The card's USB identity. */
#define VORLAN_VENDOR_ID 0x0482
#define VORLAN_PRODUCT_ID 0x5749

/* Number of slots that can hold a card: slot indexes 0 to 15. */
#define VORLAN_SLOT_COUNT 16

/*
 * Waits, in milliseconds. A read waits at most VORLAN_READ_TIMEOUT_MS for a
 * report; an open that has to search for the cards anew first pauses
 * VORLAN_SEARCH_PAUSE_MS.
 */
#define VORLAN_READ_TIMEOUT_MS 1000
#define VORLAN_SEARCH_PAUSE_MS 2000

/* The header's macros cast as the language of the file using them does. */
#ifdef __cplusplus
#define VORLAN_AS_UINT32(value) static_cast<uint32_t>(value)
#else
#define VORLAN_AS_UINT32(value) ((uint32_t)(value))
#endif

/*
 * Result codes
 *
 *   VORLAN_NO_CARD_IN_SLOT     -1   OpenZunDevice: the slot holds no card
 *   VORLAN_OPEN_FAILED       -257   OpenZunDevice: the card could not be opened
 *   VORLAN_NO_CARD           -258   OpenZunDevice: a fresh search found no card;
 *                                   every other per-card function: its card
 *                                   could not be opened, whatever the cause
 *   VORLAN_READ_FAILURES      255   GetZunData: the third read of the call failed
 *                                   (a result byte of 255 looks the same)
 */
#define VORLAN_NO_CARD_IN_SLOT (-1)
#define VORLAN_OPEN_FAILED (-257)
#define VORLAN_NO_CARD (-258)
#define VORLAN_READ_FAILURES 255

/* Buffer sizes the functions below need, in elements of their type. */
/** FindZunDevice: the card list, in bytes. */
#define VORLAN_CARD_LIST_SIZE 3200
/** GetZunData: the values array that fits every count. */
#define VORLAN_DATA_VALUES_MAX (81920 + 47)
/** GetZunData: the info, tailWords and tailBytes arrays. */
#define VORLAN_INFO_SIZE 5
#define VORLAN_TAIL_WORDS_SIZE 2
#define VORLAN_TAIL_BYTES_SIZE 2
/** ZunSencer: the name buffer in bytes, and the values array. */
#define VORLAN_SENSOR_NAME_SIZE 10
#define VORLAN_SENSOR_VALUES_SIZE 4
/** SetZunParam: the parameter data, in bytes. */
#define VORLAN_PARAM_DATA_SIZE 14
/** GetZunOnce: the values array, one element per byte of the report. */
#define VORLAN_RAW_VALUES_SIZE 64
/** SetZunOnce: the raw report, in bytes. */
#define VORLAN_RAW_DATA_SIZE 16

/*
 * A value no record kind decodes to, except the kinds with 32-bit values
 * (24, 25 and 75), where it is one pattern out of 2^32 (bytes 80 00 00 00).
 * Fill the values array with it before a GetZunData call to tell the
 * positions the call wrote from those it used up without writing (a marker
 * report, a rejected report, a wait that ran out). An int, which is
 * int32_t wherever the library runs.
 */
#define VORLAN_VALUE_UNWRITTEN (-2147483647 - 1)

/*
 * Record kinds, as far as a host needs them. The record kind of a block's
 * last valid frame is info[4] of GetZunData.
 *
 * VORLAN_KIND_HAS_32BIT_VALUES(kind) is 1 for the kinds whose values are
 * 32 bits wide (24, 25 and 75), where any int can be a value,
 * VORLAN_VALUE_UNWRITTEN too; 0 for every other kind, whose values fit in
 * 24 bits. It evaluates `kind` more than once; C99 and C++ programs can
 * call VorlanKindHas32BitValues instead.
 *
 * VORLAN_FILL_LIMIT_KIND is the kind (38) whose record sets the fill limit
 * to VORLAN_KIND38_FILL_LIMIT for the rest of the call.
 */
#define VORLAN_FILL_LIMIT_KIND 38
#define VORLAN_KIND_HAS_32BIT_VALUES(kind) ((kind) == 24 || (kind) == 25 || (kind) == 75)

/*
 * Fill limit: the number of data positions a GetZunData call uses up for a
 * requested count. Only bits 5 to 20 of the count count: the low five bits
 * and every bit above bit 20 are ignored. When those bits are all clear the
 * limit is 4; above 81920 it is 81920. So 0 and 31 give 4, 32 and 63 give 32,
 * 81951 gives 81920, and 2097152 (bit 21 alone) gives 4. A record of kind 38
 * sets the fill limit to VORLAN_KIND38_FILL_LIMIT for the rest of the call.
 *
 * The values array of GetZunData must hold VORLAN_DATA_VALUES_SIZE(count)
 * elements: max(32, fill limit) + 47, since a record that starts at the
 * last position writes up to 48 values.
 *
 * The two macros evaluate `count` more than once; C99 and C++ programs can
 * call VorlanFillLimit and VorlanDataValuesSize instead, which evaluate it
 * once (and are constexpr from C++11 on, and in Visual C++ 2015 and later).
 */
#define VORLAN_FILL_LIMIT_MAX 81920u
#define VORLAN_KIND38_FILL_LIMIT 32u
#define VORLAN_FILL_LIMIT(count)                                          \
    ((VORLAN_AS_UINT32(count) & 0x1FFFE0u) == 0u                          \
         ? 4u                                                             \
         : ((VORLAN_AS_UINT32(count) & 0x1FFFE0u) > VORLAN_FILL_LIMIT_MAX \
                ? VORLAN_FILL_LIMIT_MAX                                   \
                : (VORLAN_AS_UINT32(count) & 0x1FFFE0u)))
#define VORLAN_DATA_VALUES_SIZE(count)                                                  \
    ((VORLAN_FILL_LIMIT(count) > VORLAN_KIND38_FILL_LIMIT ? VORLAN_FILL_LIMIT(count)    \
                                                          : VORLAN_KIND38_FILL_LIMIT) + \
     47u)

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
/* Each body is one return statement, as a C++11 constexpr function must
   be. Visual C++ says __cplusplus is 199711L unless told otherwise; 2015
   (_MSC_VER 1900) is its first with constexpr. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1900))
#define VORLAN_INLINE static constexpr
#else
#define VORLAN_INLINE static inline
#endif
/** VORLAN_FILL_LIMIT(count), evaluating count once. */
VORLAN_INLINE uint32_t VorlanFillLimit(uint32_t count) {
    return (count & 0x1FFFE0u) == 0u                     ? 4u
           : (count & 0x1FFFE0u) > VORLAN_FILL_LIMIT_MAX ? VORLAN_FILL_LIMIT_MAX
                                                         : (count & 0x1FFFE0u);
}
/** VORLAN_DATA_VALUES_SIZE(count), evaluating count once. */
VORLAN_INLINE uint32_t VorlanDataValuesSize(uint32_t count) {
    return (VorlanFillLimit(count) > VORLAN_KIND38_FILL_LIMIT ? VorlanFillLimit(count)
                                                              : VORLAN_KIND38_FILL_LIMIT) +
           47u;
}
/** VORLAN_KIND_HAS_32BIT_VALUES(kind), evaluating kind once. */
VORLAN_INLINE int VorlanKindHas32BitValues(int32_t kind) {
    return VORLAN_KIND_HAS_32BIT_VALUES(kind);
}
#undef VORLAN_INLINE
#endif

/**
 * Finds the attached cards and records them in slots 0 to 15.
 *
 * Every call searches anew. The cards found go to slots 0 to count - 1 in
 * the order the system lists them; an open one of these slots stays open
 * and is opened again by the next call on it. The slots from the count on
 * keep their state and, when one is open, its device, but lose their
 * recorded card: calls on such an open slot still reach the device it had
 * open, and CloseZunDevice closes it. Opening a slot beyond the count gives
 * -257 (VORLAN_OPEN_FAILED) when it held a card before, -1
 * (VORLAN_NO_CARD_IN_SLOT) when it held none.
 *
 * @returns the number of cards recorded, 0 to 16 (cards beyond the 16th are
 *          ignored); -1 when the HID layer cannot be initialised.
 */
VORLAN_API int32_t VORLAN_CALL FindDevice(void);

/**
 * Finds the cards as FindDevice does and lists their names.
 *
 * @param list  buffer of at least VORLAN_CARD_LIST_SIZE (3200) bytes. For
 *              each card in slot order the list holds its manufacturer
 *              string, a comma (0x2C), its product string and a carriage
 *              return (0x0D), converted from wide characters in the
 *              current locale, each string cut at 100 bytes. No
 *              terminating zero is written; bytes behind the list keep
 *              their contents. Nothing is written when no card is found.
 *              A string the card does not supply lists as empty, and so
 *              does one the locale cannot show. On Linux the locale is the
 *              host's (UTF-8 once the host calls setlocale(LC_ALL, ""),
 *              as Python does). In vorlan.dll it is the locale of
 *              msvcrt.dll, which stays "C" in every host that does not set
 *              it through msvcrt.dll itself (Python, LabVIEW, .NET and
 *              Visual C++ programs have C runtimes of their own; vorlan.exe
 *              sets none): each character up to U+00FF is one byte, ISO
 *              8859-1 (Latin-1); decode the list as Latin-1 there.
 * @returns as FindDevice: the number of entries, not the length in bytes.
 */
VORLAN_API int32_t VORLAN_CALL FindZunDevice(uint8_t* list);

/**
 * Opens the card of a slot.
 *
 * When no search is trusted (none has run yet in this process, the last
 * found no card, or a failure since may mean the cards changed), it first
 * pauses 2000 ms and searches anew. An open slot is opened again (its old
 * device is closed first).
 *
 * Which code an empty slot gives depends on who searched last. A search
 * this function makes itself marks the slot found whatever it found for
 * it, so a slot beyond the cards found gives -257: in a fresh process that
 * is what every call gives, each after its 2000 ms pause. After FindDevice
 * or FindZunDevice found a card, such a slot gives -1 at once; the -1 also
 * ends the trust in that search, so the next open of any slot pauses and
 * searches again.
 *
 * @param slot  slot index, 0 to 15.
 * @returns the slot index when the card is open;
 *          -1 (VORLAN_NO_CARD_IN_SLOT) when the slot holds no card;
 *          -257 (VORLAN_OPEN_FAILED) when the card could not be opened (it
 *          was removed, or the slot has no card after a search);
 *          -258 (VORLAN_NO_CARD) when the search found no card at all.
 */
VORLAN_API int32_t VORLAN_CALL OpenZunDevice(uint16_t slot);

/**
 * Closes the card of a slot and forgets it.
 *
 * @param slot  slot index, 0 to 15.
 * @returns 1 when a card was closed, 0 when there was nothing to close.
 */
VORLAN_API int32_t VORLAN_CALL CloseZunDevice(uint16_t slot);

/**
 * Collects a block of measured values from a card.
 *
 * Reads one report after another (each waits at most 1000 ms) until the
 * fill limit of data positions, VORLAN_FILL_LIMIT(count), is used up. Each
 * valid frame writes its values at the next position; every other report
 * and every wait that runs out uses up one position. A valid frame of a
 * record kind that carries no values uses up none; the call ends, as if the
 * fill limit had been reached, once it has taken as many of those as the
 * fill limit. So a call handles fewer than twice the fill limit of reports,
 * and a card that sends nothing makes it last 1000 ms per position: 4 s for
 * a count below 32, 22.8 hours for 81920. A record of kind 38 sets the fill
 * limit to 32 for the rest of the call.
 *
 * @param slot       slot index, 0 to 15.
 * @param values     receives the values; element 0 is set to 1 when a read
 *                   fails. Must hold VORLAN_DATA_VALUES_SIZE(count)
 *                   elements, max(32, VORLAN_FILL_LIMIT(count)) + 47 (a
 *                   record starting at the last position writes up to 48
 *                   values); VORLAN_DATA_VALUES_MAX always suffices.
 * @param count      requested number of positions, turned into the fill
 *                   limit by VORLAN_FILL_LIMIT: bits above bit 20 are
 *                   ignored, the rest is rounded down to a multiple of 32
 *                   (below 32 it means 4) and at most 81920.
 * @param info       VORLAN_INFO_SIZE (5) elements: result byte, info bytes
 *                   1 to 3 and record kind of the last valid frame.
 * @param tailWords  VORLAN_TAIL_WORDS_SIZE (2) elements: the two 16-bit
 *                   tail words of the last valid frame.
 * @param tailBytes  VORLAN_TAIL_BYTES_SIZE (2) elements: the two tail bytes
 *                   of the last valid frame or marker report, whichever
 *                   came last (a marker report gives its byte 59, and 0).
 * @returns the result byte of the last valid frame, 0 to 255;
 *          -1 when no valid frame arrived;
 *          255 (VORLAN_READ_FAILURES) also when three reads of the call
 *          failed (the card is opened again by the next call);
 *          -258 (VORLAN_NO_CARD) when the card could not be opened (nothing
 *          written).
 */
VORLAN_API int32_t VORLAN_CALL GetZunData(uint16_t slot, int32_t* values, uint32_t count,
                                          int32_t* info, int32_t* tailWords, int32_t* tailBytes);

/**
 * Reads the sensor attached to the card in slot 0.
 *
 * Takes one report (waiting at most 1000 ms). When it holds a valid sensor
 * frame, the sensor's name and readings are written:
 *   "F_ "        on/off input: values[0], values[1] are bits 0 and 1
 *   "18B20_C"    DS18B20: values[0] = degrees Celsius x 100
 *   "DHT11_C_RH" DHT11: values[0] = degrees Celsius x 100,
 *                values[1] = relative humidity x 100
 *   "Z_d\0B"     (5 bytes) one reading in values[0], or four readings in
 *                values[0] to values[3], each x 100
 *
 * @param name    buffer of at least 10 bytes; the name is written without a
 *                terminating zero, the rest keeps its contents.
 * @param values  at least 4 elements; only the readings named are written.
 * @returns byte 4 of the report read (0 to 255), also when it held no valid
 *          frame (then nothing is written), 0 when no report came;
 *          -1 when the read failed; -258 when the card could not be opened.
 */
VORLAN_API int32_t VORLAN_CALL ZunSencer(uint8_t* name, int32_t* values);

/**
 * Sends a parameter command to a card.
 *
 * @param slot       slot index, 0 to 15.
 * @param code       parameter code, passed on unchanged.
 * @param paramData  exactly 14 bytes, passed on unchanged.
 * @returns code when the command was sent;
 *          -1 (or 0) when the write failed, which the result alone cannot
 *          tell from code 0: the card is opened again by the next call;
 *          -258 when the card could not be opened.
 */
VORLAN_API int32_t VORLAN_CALL SetZunParam(uint16_t slot, uint8_t code, const uint8_t* paramData);

/**
 * Reads one raw report from a card, unchecked.
 *
 * @param slot    slot index, 0 to 15.
 * @param values  64 elements; element k receives byte k of the report
 *                (0 to 255); bytes the report did not fill are 0, and all 64
 *                are 0 when no report came within 1000 ms.
 * @returns byte 3 of the report (0 when no report came);
 *          1 when the read failed (values unchanged; the next call searches
 *          for the cards anew);
 *          -258 when the card could not be opened.
 */
VORLAN_API int32_t VORLAN_CALL GetZunOnce(uint16_t slot, int32_t* values);

/**
 * Sends one raw report of 16 bytes to a card, then closes the card.
 *
 * The next call on the slot pauses 2000 ms and searches for the cards anew.
 *
 * @param slot     slot index, 0 to 15.
 * @param rawData  exactly 16 bytes, sent unchanged.
 * @returns 1 when the report was sent;
 *          -1 (or 0) when the write failed;
 *          -258 when the card could not be opened (nothing sent).
 */
VORLAN_API int32_t VORLAN_CALL SetZunOnce(uint16_t slot, const uint8_t* rawData);

#ifdef __cplusplus
}
#endif

#endif /* VORLAN_H */
