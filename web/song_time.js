// A converted song's time: its ticks in seconds, and a length as people read it.

// Every MIDI file the converter writes has this division and this tempo.
const TICKS_PER_QUARTER = 27;
const MICROSECONDS_PER_QUARTER = 458752;

export function ticksToSeconds(ticks) {
    return (ticks * MICROSECONDS_PER_QUARTER) / TICKS_PER_QUARTER / 1e6;
}

// 0:00 for nothing, 1:05 for 65 s, 75:00 for an hour and a quarter (rounded to the second).
export function formatDuration(seconds) {
    const whole = Math.round(seconds);
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
