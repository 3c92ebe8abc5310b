// The page's side of the conversion worker (convert_worker.js): convert(job) resolves to the
// worker's answer. A few jobs at a time are in the worker, enough that it never waits for the
// page; it reads each song's file only when it converts it, so they hold no song's bytes. A
// worker that dies (its memory gone) fails the song it was converting with a plain notice, and a
// new one takes the others.
import { OUT_OF_MEMORY } from './converter.js';

const IN_WORKER = 16;

export class Conversions {
    constructor({ onProgress }) {
        this.onProgress = onProgress;  // (job, section, fraction)
        this.waiting = [];             // jobs not yet given to the worker
        this.inWorker = new Map();     // id -> { job, resolve }
        this.nextId = 1;
        this.worker = null;
    }

    // job: { file, karaoke, title, and anything the caller wants back in onProgress }. Resolves to { midi (Blob or null), crc, notices, summary }.
    convert(job) {
        return new Promise((resolve) => {
            this.waiting.push({ job: { ...job, id: this.nextId++ }, resolve });
            this.pump();
        });
    }

    // The job the worker is converting now, if any.
    converting() {
        return this.inWorker.values().next().value?.job ?? null;
    }

    pump() {
        while (this.inWorker.size < IN_WORKER && this.waiting.length > 0) {
            const entry = this.waiting.shift();
            this.inWorker.set(entry.job.id, entry);
            this.start().postMessage(entry.job);
        }
    }

    start() {
        if (this.worker) return this.worker;
        const worker = new Worker(new URL('./convert_worker.js', import.meta.url), { type: 'module' });
        worker.onmessage = ({ data }) => {
            if (data.type === 'progress') {
                const entry = this.inWorker.get(data.id);
                if (entry) this.onProgress?.(entry.job, data.section, data.fraction);
                return;
            }
            const entry = this.inWorker.get(data.id);
            this.inWorker.delete(data.id);
            entry?.resolve(data);
            this.pump();
        };
        worker.onerror = (event) => {
            event.preventDefault();
            this.fail(worker, event.message || 'the converter stopped');
        };
        this.worker = worker;
        return worker;
    }

    // The song being converted when the worker died is the one that failed; the others waiting
    // in it go to a new worker.
    fail(worker, message) {
        worker.terminate();
        if (this.worker === worker) this.worker = null;
        const text = /memory/i.test(message) ? OUT_OF_MEMORY : `The converter stopped: ${message}. No MIDI file was made.`;
        const [failed, ...others] = this.inWorker.values();
        this.inWorker.clear();
        this.waiting.unshift(...others);
        failed?.resolve({ midi: null, crc: 0, summary: null, notices: [{ level: 'stop', text }] });
        this.pump();
    }
}
