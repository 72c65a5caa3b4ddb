#!/usr/bin/env python3
"""Writes the seed scripts of the exports fuzz target into corpus/exports.

Each seed is a short script in the target's input format (see the opening
comment of exports_fuzzer.cpp): a host's typical sessions and the failure
paths around them, for the fuzzer to mutate. Run it again after changing
the format.
"""
import pathlib

FIND, FIND_LIST, OPEN, CLOSE, GET_DATA = 0, 1, 2, 3, 4
SENSOR, PARAM, GET_ONCE, SET_ONCE = 6, 7, 8, 9
QUEUE, BURST, READ_ERROR, UNPLUG, PLUG = 10, 12, 13, 14, 15
FAIL_OPENS, INIT_FAILS, WRITE_RESULTS, ADD_CARD, HID_ERROR = 16, 17, 18, 19, 20

# Indexes into the fuzzer's table of record kinds; the first ten are the
# kinds a frame packed from values can have.
KIND_INDEX = {20: 0, 21: 1, 24: 2, 25: 3, 34: 4, 35: 5, 36: 6, 37: 7, 38: 8, 75: 9, 22: 10, 76: 11}

# The first byte of a script: the locale and the trace.
UTF8_LOCALE, INIT_FAILS_AT_START, TRACE, LATIN1_LOCALE = 1, 2, 4, 8
OTHER_UTF8_LOCALE = UTF8_LOCALE | LATIN1_LOCALE

# How a value of a packed frame is picked: the lowest or highest of its
# field (plus or minus the high six bits), or any one a 32-bit number gives.
LOWEST, HIGHEST = 0, 1


def wide(text, repeat=0):
    """`text` of up to 63 characters, repeated 1, 3, 20 or 200 times."""
    assert len(text) < 64
    out = [len(text) | (repeat << 6)]
    for ch in text:
        code = ord(ch)
        if code < 0x80:
            out.append(code)
        elif code < 0x4000:
            out += [0x80 | (code >> 8), code & 0xFF]
        else:
            out += [0xC0] + list(code.to_bytes(4, "big"))
    return out


def card(manufacturer="Vorlan", product="Card", flags=0, repeat=0):
    out = [flags]
    if flags & 0x60 == 0x20:
        out.append(5)  # a path of 205 bytes
    if flags & 8 == 0:
        out += wide(manufacturer, repeat)
    if flags & 16 == 0:
        out += wide(product, repeat)
    return out


def count(n):
    if n < 0x80:
        return [n]
    if n < 3584:
        return [0x80 + (n >> 5), n & 0x1F]
    if n < 65536:
        return [0xF0] + list(n.to_bytes(2, "big"))
    return [0xF8] + list(n.to_bytes(4, "big"))


def frame(kind, result=0, lead=0):
    """A sealed acquisition frame; `lead` 0x80 puts a report ID 0 in front."""
    return [0 | lead, KIND_INDEX[kind], 1, result]


VALUES_PER_RECORD = {20: 48, 21: 48, 24: 16, 25: 8, 34: 24, 35: 16, 36: 32, 37: 32, 38: 12, 75: 12}


def packed(kind, picks, result=0):
    """A frame the card packs from values: `picks`, repeated as often as the
    kind needs, gives each value as LOWEST, HIGHEST or a number (taken into
    the field's range)."""
    out = [7, KIND_INDEX[kind], 1, result]
    for pick in (picks * 48)[:VALUES_PER_RECORD[kind]]:
        if pick in (LOWEST, HIGHEST):
            out.append(pick)
        else:
            out += [2] + list((pick & 0xFFFFFFFF).to_bytes(4, "big"))
    return out




def sensor(kind, result, data):
    return [2, 0x02, kind, result] + data


def marker(tail):
    return [3, 0x02, tail]


def script(cards, ops, flags=UTF8_LOCALE):
    out = [flags, len(cards)]
    for c in cards:
        out += c
    for op in ops:
        out += op
    return bytes(out)


SEEDS = {
    "first-call-acquisition": script(
        [card()],
        [[QUEUE, 0, 0] + frame(20, 7), [QUEUE, 0, 0] + frame(34, 8, lead=0x80),
         [GET_DATA, 0] + count(32)]),
    "every-record-kind": script(
        [card()],
        [[BURST, 0, 1, 1] + frame(k, k) for k in KIND_INDEX]
        + [[GET_DATA, 0] + count(64), [GET_DATA, 0] + count(640)]),
    "kind38-and-valueless-runs": script(
        [card()],
        [[BURST, 0, 40, 0] + frame(22, 1), [BURST, 0, 2, 0] + frame(38, 2),
         [GET_DATA, 0] + count(4096), [GET_DATA, 0] + count(31)]),
    "sensor-kinds": script(
        [card()],
        [[QUEUE, 0, 0] + sensor(k, 10 + k, [0, 1, 0, 2, 0, 3, 0, 4]) for k in (1, 2, 3, 4, 5)]
        + [[SENSOR]] * 6),
    "marker-then-parameter": script(
        [card()],
        [[QUEUE, 0, 0] + marker(0x5A), [GET_DATA, 0] + count(0),
         [PARAM, 0, 0x21] + list(range(14)), [QUEUE, 0, 0] + sensor(2, 1, [0] * 8),
         [SENSOR], [PARAM, 0, 0x22] + list(range(14))]),
    "raw-exchange": script(
        [card(), card("Vorlan", "Second")],
        [[QUEUE, 1, 0, 5, 70] + list(range(70)), [GET_ONCE, 1], [SET_ONCE, 1] + list(range(16)),
         [GET_ONCE, 1], [CLOSE, 1], [GET_ONCE, 0]]),
    "seventeen-cards-long-names": script(
        [card("Fabricant \u00e9t\u00e9 \u6e2c\u5b9a", "\u0414\u0430\u0442\u0447\u0438\u043a-" + str(i), repeat=2)
         for i in range(17)],
        [[FIND_LIST], [OPEN, 15], [OPEN, 16], [OPEN, 17], [FIND], [CLOSE, 15]]),
    # Fifteen entries of 202 bytes leave 170 for the sixteenth, whose longer
    # name must give way.
    "full-list-long-manufacturer": script(
        [card("M" * 50, "P" * 50, repeat=1) for _ in range(15)] + [card("m" * 34, "p" * 27, repeat=1)],
        [[FIND_LIST]]),
    "full-list-long-product": script(
        [card("M" * 50, "P" * 50, repeat=1) for _ in range(15)] + [card("\u00e9" * 40, "\u00fc" * 60)],
        [[FIND_LIST]]),
    "names-hidapi-cannot-give": script(
        [card(flags=8), card(flags=16), card("\U0001F600\ud800", "bad\x00zero"),
         card("x" * 50, "y" * 50, repeat=3)],
        [[FIND_LIST], [INIT_FAILS, 0]], flags=0),
    "unplug-during-acquisition": script(
        [card(), card()],
        [[OPEN, 0], [QUEUE, 0, 0] + frame(20, 3), [READ_ERROR, 0, 0], [UNPLUG, 0],
         [GET_DATA, 0] + count(64), [PLUG, 0], [QUEUE, 0, 0] + frame(21, 4),
         [GET_DATA, 0] + count(32), [FIND], [GET_DATA, 1] + count(32)]),
    "time-outs-across-calls": script(
        [card()],
        [[QUEUE, 0, 150] + frame(20, 9), [GET_ONCE, 0], [SENSOR], [GET_DATA, 0] + count(4),
         [QUEUE, 0, 120] + sensor(3, 5, [1, 255, 2, 254, 0, 0, 0, 0]), [SENSOR], [SENSOR]]),
    "open-failures": script(
        [card(), card(flags=0x20), card(flags=0x40), card(flags=0x60), card(flags=1), card(flags=2)],
        [[FAIL_OPENS, 0, 2], [OPEN, 0], [OPEN, 0], [OPEN, 0], [OPEN, 1], [OPEN, 2], [OPEN, 3],
         [OPEN, 4], [OPEN, 0xF0, 0xFF, 0xFF], [GET_DATA, 1] + count(32), [SENSOR],
         [CLOSE, 0], [OPEN, 0]]),
    "init-fails": script(
        [card()],
        [[FIND], [OPEN, 0], [INIT_FAILS, 0], [FIND_LIST], [GET_DATA, 0] + count(32),
         [INIT_FAILS, 1], [SENSOR]], flags=UTF8_LOCALE | 2),
    "write-failures": script(
        [card()],
        [[WRITE_RESULTS, 0, 4, 0, 1, 2 | (3 << 2), 3], [PARAM, 0, 1] + [0xEE] * 14,
         [PARAM, 0, 0] + [0] * 14, [PARAM, 0, 2] + [1] * 14, [SET_ONCE, 0] + [0xAA] * 16,
         [PARAM, 0, 3] + [2] * 14, [WRITE_RESULTS, 0, 1, 0], [SET_ONCE, 0] + [0x55] * 16]),
    "packed-frames-every-kind": script(
        [card()],
        [[BURST, 0, 1, 1] + packed(k, [HIGHEST, LOWEST, 0x12345678], k)
         for k in VALUES_PER_RECORD]
        + [[GET_DATA, 0] + count(32) for _ in VALUES_PER_RECORD],
        flags=OTHER_UTF8_LOCALE),
    "packed-kind38-after-read-failure": script(
        [card()],
        [[READ_ERROR, 0, 0], [QUEUE, 0, 0] + packed(38, [HIGHEST], 38),
         [QUEUE, 0, 0] + packed(35, [LOWEST], 35), [READ_ERROR, 0, 0],
         [GET_DATA, 0] + count(0)]),
    "trace-latin1-long-paths": script(
        [card("Soci\u00e9t\u00e9", "Karte \u00b5", flags=0x20),
         card("\u20ac", "\u0080\u009b", flags=0x40), card(flags=0x60), card()],
        [[HID_ERROR] + wide("\u00e9rror " + "x" * 40, 2), [FIND_LIST], [OPEN, 0], [OPEN, 1],
         [OPEN, 2], [QUEUE, 3, 0, 4, 1, 0, 3],
         [QUEUE, 3, 0, 5, 10] + list(range(10)), [READ_ERROR, 3, 50], [HID_ERROR] + wide("e" * 60, 1),
         [GET_DATA, 3] + count(32), [WRITE_RESULTS, 3, 1, 0], [PARAM, 3, 5] + [0] * 14,
         [SENSOR], [CLOSE, 3], [FIND]],
        flags=LATIN1_LOCALE | TRACE),
    "trace-silent-card-long-block": script(
        [card()],
        [[GET_DATA, 0] + count(81920), [GET_ONCE, 0], [FIND]], flags=UTF8_LOCALE | TRACE),
    # A line that quotes a text the locale has no bytes for is dropped.
    "hid-init-fails-with-a-text-c-cannot-show": script(
        [card()],
        [[HID_ERROR] + wide("\u00e9chec"), [INIT_FAILS, 1], [FIND], [FIND_LIST], [OPEN, 0]],
        flags=TRACE),
    "cards-come-and-go": script(
        [],
        [[OPEN, 0], [ADD_CARD] + card(), [OPEN, 0], [ADD_CARD] + card("Late", "Card"),
         [FIND], [OPEN, 1], [UNPLUG, 0], [FIND], [OPEN, 1], [GET_ONCE, 0]]),
}


def main():
    folder = pathlib.Path(__file__).resolve().parent / "corpus" / "exports"
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
