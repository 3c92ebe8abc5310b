#!/usr/bin/python3
"""Prints, as JSON, what a WAV file holds as Python's wave module reads it: its channels, sample
rate, bytes a sample, length in seconds, loudness (the RMS of its samples, full scale 1) and its
onset (the time of the first sample at a quarter of its loudest or more), and, given a MIDI file,
the time of that file's first sounding note as mido reads it. The page's audio is checked against
what these libraries, which the project did not write, read in it.

    /usr/bin/python3 tests/web/audio_facts.py FILE.wav [FILE.mid]
"""

import array
import json
import math
import sys
import wave

with wave.open(sys.argv[1]) as audio:
    facts = {
        "channels": audio.getnchannels(),
        "rate": audio.getframerate(),
        "sampleBytes": audio.getsampwidth(),
        "seconds": audio.getnframes() / audio.getframerate(),
    }
    frames = audio.readframes(audio.getnframes())

samples = array.array("h")
if facts["sampleBytes"] == 2:
    samples.frombytes(frames)
    if sys.byteorder == "big":
        samples.byteswap()
if samples:
    facts["rms"] = math.sqrt(sum(sample * sample for sample in samples) / len(samples)) / 32768
    peak = max(max(samples), -min(samples))
    first = next(index for index, sample in enumerate(samples) if abs(sample) * 4 >= peak)
    facts["onset"] = first // facts["channels"] / facts["rate"]

if len(sys.argv) > 2:
    import mido

    time = 0.0
    for message in mido.MidiFile(sys.argv[2]):
        time += message.time
        if message.type == "note_on" and message.velocity > 0:
            facts["firstNote"] = time
            break

json.dump(facts, sys.stdout)
