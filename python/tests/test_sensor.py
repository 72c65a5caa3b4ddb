"""The sensor on the first card."""

from __future__ import annotations

from typing import Optional, Tuple

import pytest

import vorlan


def test_simulated_card_carries_a_ds18b20(card: vorlan.Card) -> None:
    reading = card.sensor()
    assert reading.name == "18B20_C"
    assert len(reading.raw) == 1
    assert reading.celsius == pytest.approx(21.5, abs=0.6)
    assert reading.humidity is None


@pytest.mark.parametrize(
    ("name", "raw", "celsius", "humidity"),
    [
        ("18B20_C", (-1025,), -10.25, None),
        ("DHT11_C_RH", (2300, 4550), 23.0, 45.5),
        ("F_ ", (1, 0), None, None),
        ("Z_d", (100, 0, 0, 0), None, None),
    ],
)
def test_readings_in_units(
    name: str, raw: Tuple[int, ...], celsius: Optional[float], humidity: Optional[float]
) -> None:
    reading = vorlan.SensorReading(name, raw)
    assert (reading.celsius, reading.humidity) == (celsius, humidity)


@pytest.mark.parametrize(("slot", "tries"), [(1, 20), (0, 0)])
def test_sensor_arguments_are_checked(slot: int, tries: int) -> None:
    with pytest.raises(ValueError):
        vorlan.Card(slot).sensor(tries)


def test_reports_without_a_sensor_frame_are_retried_then_reported(scripted) -> None:
    library = scripted(ZunSencer=7)  # a report, but no sensor frame in it
    with pytest.raises(vorlan.NoSensorFrameError) as raised:
        vorlan.Card(0).sensor(tries=5)
    assert library.calls["ZunSencer"] == 5
    assert raised.value.code == 7
