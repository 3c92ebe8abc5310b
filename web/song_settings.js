// What a singer set for a song (its key, its tempo, the melody's level), kept in the browser
// across visits and known by the song's content, so a renamed or moved file keeps them; and the
// volume and the view (its colours, the words' size), one for every song. A browser that keeps nothing (a private window, storage full or
// refused) simply starts each song as it is.

const PREFIX = 'meldrix.song.';
const VOLUME = 'meldrix.volume';
const VIEW = 'meldrix.view';

export const SONG_DEFAULTS = Object.freeze({ tempo: 100, key: 0, melody: 100 });
export const DEFAULT_VOLUME = 100;

// The ranges the controls offer: a stored value outside them (edited by hand, or from another
// version of the page) is not used.
const RANGES = { tempo: [50, 150], key: [-6, 6], melody: [0, 100], volume: [0, 100] };

function inRange(name, value) {
    const [low, high] = RANGES[name];
    return Number.isInteger(value) && value >= low && value <= high;
}

function read(name) {
    try {
        return localStorage.getItem(name);
    } catch {
        return null;
    }
}

function write(name, value) {
    try {
        localStorage.setItem(name, value);
    } catch {
        // nothing kept: the song plays on as set
    }
}

// The settings kept for the song whose content key (contentKeyOf) is `key`, or the defaults.
export function songSettings(key) {
    const settings = { ...SONG_DEFAULTS };
    if (!key) return settings;
    let kept;
    try {
        kept = JSON.parse(read(PREFIX + key) ?? '{}');
    } catch {
        return settings;
    }
    for (const name of Object.keys(SONG_DEFAULTS)) {
        if (inRange(name, kept?.[name])) settings[name] = kept[name];
    }
    return settings;
}

// Keeps `settings` ({ tempo, key, melody }) for the song whose content key is `key`; a song back
// at the defaults is forgotten.
export function keepSongSettings(key, settings) {
    if (!key) return;
    const atDefaults = Object.keys(SONG_DEFAULTS).every((name) => settings[name] === SONG_DEFAULTS[name]);
    if (atDefaults) {
        try {
            localStorage.removeItem(PREFIX + key);
        } catch {
            // nothing kept anyway
        }
        return;
    }
    const kept = {};
    for (const name of Object.keys(SONG_DEFAULTS)) kept[name] = settings[name];
    write(PREFIX + key, JSON.stringify(kept));
}

export function volumeSetting() {
    const kept = Number(read(VOLUME) ?? DEFAULT_VOLUME);
    return inRange('volume', kept) ? kept : DEFAULT_VOLUME;
}

export function keepVolume(volume) {
    write(VOLUME, String(volume));
}

// The view's colours (a theme's name, '' for the device's scheme) and the words' size (a factor),
// as kept, when one of `themes` and `sizes` (the choices offered); the first of each otherwise.
export function viewSetting(themes, sizes) {
    let kept = {};
    try {
        kept = JSON.parse(read(VIEW) ?? '{}') ?? {};
    } catch {
        // kept as something else: the usual view
    }
    return { theme: themes.includes(kept.theme) ? kept.theme : themes[0], size: sizes.includes(kept.size) ? kept.size : sizes[0] };
}

export function keepView(view) {
    write(VIEW, JSON.stringify(view));
}

// The key a song's settings are known by: the SHA-256 of the song file's bytes, in hex; null
// where the browser has no digest (a page not served from a secure origin): nothing is kept.
export async function contentKeyOf(bytes) {
    if (!globalThis.crypto?.subtle) return null;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
