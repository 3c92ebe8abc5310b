#!/usr/bin/python3
"""Prints, as JSON, what a MIDI file holds as mido reads it: its playing time in seconds, the
notes that sound (note_on with a velocity above 0) and the text of its Lyric events, line by line.
mido is a MIDI library the project did not write: the page's own reading is checked against it.

    /usr/bin/python3 tests/web/midi_facts.py FILE.mid
"""

import json
import re
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
notes = sum(1 for track in midi.tracks for message in track if message.type == "note_on" and message.velocity > 0)
lyrics = "".join(message.text for track in midi.tracks for message in track if message.type == "lyrics")
lines = re.split(r"\r\n|\r|\n", lyrics) if lyrics else []
if lines and lines[-1] == "":
    lines.pop()
json.dump({"seconds": midi.length, "notes": notes, "lyricLines": lines}, sys.stdout)
