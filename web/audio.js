// The page's side of the audio worker (audio_worker.js): renderAudio renders a song's music to a
// WAV file, one song at a time in a worker kept for the next (its sound set read once), and
// stopRendering stops every render asked for (the songs were cleared away).

// Rejected with this when stopRendering stopped it: nothing went wrong.
export class RenderStopped extends Error {
    constructor() {
        super('the audio was not rendered: the songs were cleared away');
        this.name = 'RenderStopped';
    }
}

let worker = null;
const pending = new Map();  // id -> { resolve, reject, onProgress }
let nextId = 1;

// midi: the song's MIDI file (Uint8Array); seconds: its length. onProgress(fraction) now and then.
// Resolves to the WAV file as a Blob.
export function renderAudio(midi, seconds, onProgress = () => {}) {
    return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject, onProgress });
        renderer().postMessage({ id, midi, seconds });
    });
}

export function stopRendering() {
    worker?.terminate();
    worker = null;
    const stopped = [...pending.values()];
    pending.clear();
    for (const { reject } of stopped) reject(new RenderStopped());
}

function renderer() {
    if (worker) return worker;
    const made = new Worker(new URL('./audio_worker.js', import.meta.url), { type: 'module' });
    made.onmessage = ({ data }) => {
        const render = pending.get(data.id);
        if (!render) return;
        if (data.type === 'progress') {
            render.onProgress(data.fraction);
            return;
        }
        pending.delete(data.id);
        if (data.type === 'done') render.resolve(data.wav);
        else render.reject(new Error(data.message));
    };
    made.onerror = (event) => {
        event.preventDefault();
        // A worker that dies (its memory gone, its script not loaded) fails every render it had.
        const failed = [...pending.values()];
        pending.clear();
        made.terminate();
        if (worker === made) worker = null;
        for (const { reject } of failed) reject(new Error(event.message || 'the synthesizer stopped'));
    };
    worker = made;
    return made;
}
