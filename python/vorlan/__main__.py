"""``python -m vorlan``: lists the attached cards."""

from __future__ import annotations

import sys

from . import VorlanError, find_cards


def main() -> int:
    try:
        cards = find_cards()
    except VorlanError as error:
        print(f"vorlan: {error}", file=sys.stderr)
        return 1
    if not cards:
        print("no card found")
    for card in cards:
        print(f"slot {card.slot}: {card.manufacturer}, {card.product}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
