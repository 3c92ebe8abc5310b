// Converts songs off the page's thread, one at a time, in the order asked: a big song takes
// seconds, and the page must answer its user meanwhile.
//   in:  [{ id, file (File or Blob), karaoke, title, codePage (a name, or null: the words' bytes
//        as they are), lrc (the .lrc file too), ultrastar ({ artist, audio }: the UltraStar text
//        too, or null), summarise (what the song holds, its words' bytes) }]
//   out: { id, type: 'progress', section: 'lyrics' | 'music', fraction }, at most every 0.1 s
//        { id, type: 'done', midi, lrc, ultrastar (each a Uint8Array, a Blob, or null), notices, summary
//        (null unless asked for; see converter.js; with contentKey, the key song_settings.js keeps
//        the singer's settings of the song by) }
// Files cross to the page as bytes, moved rather than copied; the page makes a Blob of one when
// someone reaches for its link, as each Blob made asks the browser's own process and takes a few
// milliseconds while a collection converts. A big one is made a Blob here: copying 100 MB into
// one takes the thread that does it a second, which must not be the page's.
import { codePageTable } from './code_pages.js';
import { OUT_OF_MEMORY, loadConverter } from './converter.js';
import { contentKeyOf } from './song_settings.js';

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

// Each read of files costs the browser a few milliseconds however few bytes it reads: the next
// songs' files, up to READ_AHEAD files or READ_AHEAD_BYTES from the one converting, are read as
// one while a song converts.
const READ_AHEAD = 32;
const READ_AHEAD_BYTES = 64 * 1024 * 1024;
const jobs = [];
let converting = false;
let reading = false;  // a read of files is under way

self.onmessage = ({ data: given }) => {
    jobs.push(...given);
    readAhead();
    if (!converting) convertAll();
};

function readAhead() {
    if (reading) return;
    const unread = [];
    let bytes = 0;
    for (const job of jobs.slice(0, READ_AHEAD)) {
        if (job !== jobs[0] && bytes + job.file.size > READ_AHEAD_BYTES) break;
        bytes += job.file.size;
        if (!job.read) unread.push(job);
    }
    if (unread.length === 0) return;
    reading = true;
    // Done reading before any song of it converts: the next read can start as the first does.
    const together = new Blob(unread.map((job) => job.file)).arrayBuffer().finally(() => {
        reading = false;
    });
    let at = 0;
    for (const job of unread) {
        const start = at;
        at += job.file.size;
        // A file that cannot be read fails the read of them all: each is then read alone, and
        // only that one fails.
        job.read = together.then((buffer) => new Uint8Array(buffer, start, job.file.size), () => job.file.arrayBuffer());
        job.read.catch(() => {});  // told when the job converts
    }
    together.catch(() => {}).then(readAhead);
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
    const moved = [result.midi, result.lrc, result.ultrastar, result.summary?.words.bytes, result.summary?.words.records]
        .filter((part) => ArrayBuffer.isView(part))
        .map((part) => part.buffer);
    self.postMessage({ id, type: 'done', ...result }, moved);
}

async function convertFile(convert, read, { karaoke, title, codePage, lrc, ultrastar, summarise }) {
    let song;
    try {
        const bytes = await read;
        song = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    } catch (error) {
        return notConverted(`The file could not be read: ${error.message}`);
    }
    const converted = convert(song, { karaoke, title, codePage: codePage ? codePageTable(codePage) : null, lrc, ultrastar, summarise });
    // What the singer sets for the song is kept by its content: a renamed file keeps it.
    if (converted.summary) converted.summary.contentKey = await contentKeyOf(song);
    return {
        ...converted, midi: asFile(converted.midi, 'audio/midi'), lrc: asFile(converted.lrc, 'text/plain;charset=utf-8'),
        ultrastar: asFile(converted.ultrastar, 'text/plain;charset=utf-8'),
    };
}

function asFile(bytes, type) {
    return bytes && bytes.length >= BLOB_FROM_BYTES ? new Blob([bytes], { type }) : bytes;
}

function notConverted(text) {
    return { midi: null, lrc: null, ultrastar: null, summary: null, notices: [{ level: 'stop', about: 'song', text }] };
}

function failure(error) {
    if (error instanceof RangeError) return OUT_OF_MEMORY;
    return `The song could not be converted: ${error.message}. No MIDI file was made.`;
}
