// Converts songs off the page's thread, one at a time, in the order asked: a big song takes
// seconds, and the page must answer its user meanwhile.
//   in:  { id, file (File or Blob), karaoke, title }
//   out: { id, type: 'progress', section: 'lyrics' | 'music', fraction }, at most every 0.1 s
//        { id, type: 'done', midi (ArrayBuffer or null), crc, notices, summary (null for .kar) }
import { OUT_OF_MEMORY, loadConverter } from './converter.js';
import { summariseMidi } from './midi_summary.js';
import { crc32 } from './zip.js';

let current = 0;  // the id of the song being converted
let lastProgress = 0;
const converter = loadConverter({
    onProgress(section, fraction) {
        const now = performance.now();
        if (now - lastProgress < 100) return;
        lastProgress = now;
        self.postMessage({ id: current, type: 'progress', section: section === 0 ? 'lyrics' : 'music', fraction });
    },
});

let queue = Promise.resolve();
self.onmessage = ({ data: job }) => {
    queue = queue.then(() => convertOne(job));
};

async function convertOne({ id, file, karaoke, title }) {
    current = id;
    lastProgress = performance.now();
    let result;
    try {
        result = await convertFile(await converter, file, karaoke, title);
    } catch (error) {
        result = { midi: null, crc: 0, summary: null, notices: [{ level: 'stop', text: failure(error) }] };
    }
    const transfer = result.midi ? [result.midi] : [];
    self.postMessage({ id, type: 'done', ...result }, transfer);
}

async function convertFile(convert, file, karaoke, title) {
    let song;
    try {
        song = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
        return { midi: null, crc: 0, summary: null, notices: [{ level: 'stop', text: `The file could not be read: ${error.message}` }] };
    }
    const { midi, notices } = convert(song, { karaoke, title });
    song = null;
    if (!midi) return { midi: null, crc: 0, summary: null, notices };
    let summary = null;
    if (!karaoke) {
        const { seconds, notes, lyricLines, lyrics } = summariseMidi(midi);
        summary = { seconds, notes, lines: lyricLines.length, lyrics };
    }
    return { midi: midi.buffer, crc: crc32(midi), summary, notices };
}

function failure(error) {
    if (error instanceof RangeError) return OUT_OF_MEMORY;
    return `The song could not be converted: ${error.message}. No MIDI file was made.`;
}
