// The library's conversion, called through its WebAssembly module (meldrix.js, meldrix.wasm).
// Every allocation made across the module's boundary is checked: a song too big for the memory
// the browser gives gets a plain notice, never a crash or a wrong file.
import createMeldrix from './meldrix.js';

export const OUT_OF_MEMORY = 'The browser ran out of memory converting this song. No MIDI file was made.';

// Loads the module once; resolves to convert(song, options) (see converterFor).
// onProgress(section, fraction): how far a conversion has got, 0 the lyrics and 1 the music.
export async function loadConverter({ onProgress } = {}) {
    return converterFor(await createMeldrix({ onProgress }));
}

// song: the bytes of a song file (Uint8Array). options.karaoke: the lyrics for karaoke players
// (.kar), with options.title (written as UTF-8) as the song's title. Returns { midi: Uint8Array or
// null (no MIDI file was made), notices: [{ level: 'problem' | 'stop', text }] }.
export function converterFor(module) {
    return function convert(song, { karaoke = false, title = '' } = {}) {
        const outOfMemory = { midi: null, notices: [{ level: 'stop', text: OUT_OF_MEMORY }] };
        const titleSize = module.lengthBytesUTF8(title) + 1;
        const songAt = module._malloc(Math.max(song.length, 1));
        const titleAt = songAt === 0 ? 0 : module._malloc(titleSize);
        try {
            if (songAt === 0 || titleAt === 0) return outOfMemory;
            module.HEAPU8.set(song, songAt);
            module.stringToUTF8(title, titleAt, titleSize);
            const conversion = module._meldrix_convert(songAt, song.length, karaoke ? 1 : 0, titleAt);
            if (conversion === 0) return outOfMemory;
            try {
                // Read after the call: the module's memory may have grown, which replaces HEAPU8.
                const at = module._meldrix_midi(conversion);
                const midi = module._meldrix_converted(conversion)
                    ? module.HEAPU8.slice(at, at + module._meldrix_midi_size(conversion))
                    : null;
                const notices = module.UTF8ToString(module._meldrix_notices(conversion))
                    .split('\n')
                    .filter((line) => line !== '')
                    .map((line) => {
                        const [level, text] = line.split('\t');
                        return { level, text };
                    });
                return { midi, notices };
            } finally {
                module._meldrix_release(conversion);
            }
        } catch (error) {
            // The script's own copy of the MIDI file could not be made.
            if (error instanceof RangeError) return outOfMemory;
            throw error;
        } finally {
            if (songAt !== 0) module._free(songAt);
            if (titleAt !== 0) module._free(titleAt);
        }
    };
}
