// A song's length as people read it.

// 0:00 for nothing, 1:05 for 65 s, 75:00 for an hour and a quarter (rounded to the second).
export function formatDuration(seconds) {
    const whole = Math.round(seconds);
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
