// Makes the "Download all" archive off the page's thread: each file deflated (fflate, npm), or
// stored as it is, into a zip whose names are UTF-8, in the order given, its progress told as it goes.
//   in:  { add: [{ name, data (a Uint8Array or a Blob), store (true: not deflated) }] }, as many as
//        needed (distinct names, folders with '/'), then { end: total } (the number of files given)
//   out: { type: 'progress', done } (the files added so far) now and then, then { type: 'done', zip (a Blob) }, or
//        { type: 'failed', message }
// The archive is kept as Blobs of PART_BYTES or so: an archive of songs' audio can be bigger than
// this worker's memory, and the browser keeps a big Blob on disk.
import { Zip, ZipDeflate, ZipPassThrough } from './vendor/fflate.js';

// MIDI files shrink well at any level; a higher one costs time for little.
const LEVEL = 6;
// Progress is told every PROGRESS_EVERY files: thousands of messages would busy the page.
const PROGRESS_EVERY = 50;
const PART_BYTES = 32 * 1024 * 1024;

const parts = [];   // the archive so far, as Blobs
const chunks = [];  // what follows them, as fflate gave it
let chunkBytes = 0;
let failure = null;
const zip = new Zip((error, chunk) => {
    if (error) {
        failure ??= error;
        return;
    }
    chunks.push(chunk);
    chunkBytes += chunk.length;
});
let done = 0;
let work = Promise.resolve();  // the files are added one after another, in the order they came

async function add({ name, data, store }) {
    const bytes = data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : data;
    const entry = store ? new ZipPassThrough(name) : new ZipDeflate(name, { level: LEVEL });
    zip.add(entry);
    entry.push(bytes, true);
    if (chunkBytes >= PART_BYTES) parts.push(chunksAsBlob());
    if (++done % PROGRESS_EVERY === 0) self.postMessage({ type: 'progress', done });
}

// The chunks so far as one Blob, of one buffer: a Blob of thousands of parts is slow for the page
// to take over.
function chunksAsBlob() {
    const whole = new Uint8Array(chunkBytes);
    let at = 0;
    for (const chunk of chunks.splice(0)) {
        whole.set(chunk, at);
        at += chunk.length;
    }
    chunkBytes = 0;
    return new Blob([whole]);
}

self.onmessage = ({ data: message }) => {
    work = work.then(async () => {
        if (failure) return;
        try {
            if (message.add) {
                for (const file of message.add) await add(file);
            } else {
                if (done !== message.end) throw new Error(`${done} of ${message.end} files were added`);
                zip.end();
                if (failure) throw failure;
                self.postMessage({ type: 'progress', done });
                parts.push(chunksAsBlob());
                self.postMessage({ type: 'done', zip: new Blob(parts.splice(0), { type: 'application/zip' }) });
            }
            if (failure) throw failure;
        } catch (error) {
            failure ??= error;
            self.postMessage({ type: 'failed', message: error.message });
        }
    });
};
