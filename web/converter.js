// The library's conversion, called through its WebAssembly module (meldrix.js, meldrix.wasm).
import createMeldrix from './meldrix.js';

// Loads the module once; resolves to convert(song, options).
export async function loadConverter() {
    const module = await createMeldrix();

    // song: the bytes of a song file (Uint8Array). options.karaoke: the lyrics for karaoke players
    // (.kar), with options.title (written as UTF-8) as the song's title. Returns { midi: Uint8Array or null (no MIDI
    // file was made), notices: [{ level: 'problem' | 'stop', text }] }.
    return function convert(song, { karaoke = false, title = '' } = {}) {
        const titleSize = module.lengthBytesUTF8(title) + 1;
        const songAt = module._malloc(Math.max(song.length, 1));
        const titleAt = module._malloc(titleSize);
        try {
            module.HEAPU8.set(song, songAt);
            module.stringToUTF8(title, titleAt, titleSize);
            const conversion = module._meldrix_convert(songAt, song.length, karaoke ? 1 : 0, titleAt);
            if (conversion === 0) {
                return { midi: null, notices: [{ level: 'stop', text: 'The browser ran out of memory converting this song. No MIDI file was made.' }] };
            }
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
        } finally {
            module._free(songAt);
            module._free(titleAt);
        }
    };
}
