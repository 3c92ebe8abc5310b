// Converts songs off the page's thread, one at a time, in the order asked: a big song takes
// seconds, and the page must answer its user meanwhile.
//   in:  { id, file (File or Blob), karaoke, title, codePage (a name, or null: the words' bytes as
//        they are), lrc (the .lrc file too), summarise (what the song holds, its words' bytes) }
//   out: { id, type: 'progress', section: 'lyrics' | 'music', fraction }, at most every 0.1 s
//        { id, type: 'done', midi, lrc (each a Uint8Array, a Blob, or null), crc ({ midi, lrc },
//        or null), notices, summary (null unless asked for; see converter.js) }
// Files cross to the page as bytes, moved rather than copied; the page makes a Blob of one when
// someone reaches for its link, as each Blob made asks the browser's own process and takes a few
// milliseconds while a collection converts. A big one is made a Blob here: copying 100 MB into
// one takes the thread that does it a second, which must not be the page's.
import { codePageTable } from './code_pages.js';
import { OUT_OF_MEMORY, loadConverter } from './converter.js';

const BLOB_FROM_BYTES = 4 * 1024 * 1024;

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

// Reading a file takes the browser a few milliseconds however small it is: the next songs' files
// are read while one converts, up to READ_AHEAD files or READ_AHEAD_BYTES.
const READ_AHEAD = 8;
const READ_AHEAD_BYTES = 64 * 1024 * 1024;
const jobs = [];
let converting = false;

self.onmessage = ({ data: job }) => {
    jobs.push(job);
    readAhead();
    if (!converting) convertAll();
};

function readAhead() {
    let bytes = 0;
    for (const job of jobs.slice(0, READ_AHEAD)) {
        if (!job.read && job !== jobs[0] && bytes + job.file.size > READ_AHEAD_BYTES) break;
        bytes += job.file.size;
        job.read ??= job.file.arrayBuffer();
        job.read.catch(() => {});  // told when the job converts
    }
}

async function convertAll() {
    converting = true;
    while (jobs.length > 0) {
        await convertOne(jobs[0]);
        jobs.shift();
        readAhead();
    }
    converting = false;
}

async function convertOne({ id, read, ...job }) {
    current = id;
    lastProgress = performance.now();
    let result;
    try {
        result = await convertFile(await converter, read, job);
    } catch (error) {
        result = notConverted(failure(error));
    }
    const moved = [result.midi, result.lrc, result.summary?.words.bytes, result.summary?.words.ticks]
        .filter((part) => ArrayBuffer.isView(part))
        .map((part) => part.buffer);
    self.postMessage({ id, type: 'done', ...result }, moved);
}

async function convertFile(convert, read, { karaoke, title, codePage, lrc, summarise }) {
    let song;
    try {
        song = new Uint8Array(await read);
    } catch (error) {
        return notConverted(`The file could not be read: ${error.message}`);
    }
    const converted = convert(song, { karaoke, title, codePage: codePage ? codePageTable(codePage) : null, lrc });
    return {
        ...converted,
        midi: asFile(converted.midi, 'audio/midi'),
        lrc: asFile(converted.lrc, 'text/plain;charset=utf-8'),
        summary: summarise ? converted.summary : null,
    };
}

function asFile(bytes, type) {
    return bytes && bytes.length >= BLOB_FROM_BYTES ? new Blob([bytes], { type }) : bytes;
}

function notConverted(text) {
    return { midi: null, lrc: null, crc: null, summary: null, notices: [{ level: 'stop', text }] };
}

function failure(error) {
    if (error instanceof RangeError) return OUT_OF_MEMORY;
    return `The song could not be converted: ${error.message}. No MIDI file was made.`;
}
