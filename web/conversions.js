// The page's side of the conversion workers (convert_worker.js): convert(job) resolves to a
// worker's answer. Songs convert in several workers at once, but answers resolve in the order the
// jobs were given: a song that finishes early waits for every earlier one, so cards, summary and
// zip keep the songs' order. Jobs go to a worker in batches, one message each, once it has fewer
// than BATCH left (so it never waits for the page): each message, like each read of files, costs
// the browser about as much for one song as for many. The workers read the songs'
// files as they convert them, so the page holds no song's bytes. A worker that dies (its memory
// gone) fails the song it was converting with a plain notice, and a new one takes its others.
import { OUT_OF_MEMORY } from './converter.js';

const BATCH = 16;
// One worker a processor, at most 4: each holds its own copy of the module.
const WORKERS = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2));

export class Conversions {
    constructor({ onProgress, workers = WORKERS }) {
        this.onProgress = onProgress;  // (job, section, fraction)
        this.workerCount = workers;    // how many convert at once
        this.waiting = [];             // entries not yet given to a worker, in the order given
        this.unresolved = [];          // entries given and not yet resolved, in the order given
        this.workers = [];             // { worker, entries: Map id -> entry, in the order sent }
        this.nextId = 1;
        this.pumping = false;          // a pump is due once the songs given now are all waiting
        // Loading the module takes each worker a moment: done now, not while the first songs wait.
        while (this.workers.length < this.workerCount) this.start();
    }

    // job: { file, karaoke, title, and anything the caller wants back in onProgress }. Resolves to the worker's answer (convert_worker.js).
    convert(job) {
        return new Promise((resolve) => {
            const entry = { job: { ...job, id: this.nextId++ }, resolve, answer: null };
            this.waiting.push(entry);
            this.unresolved.push(entry);
            // Once every song given at once is waiting: they are shared out in batches.
            if (!this.pumping) {
                this.pumping = true;
                queueMicrotask(() => {
                    this.pumping = false;
                    this.pump();
                });
            }
        });
    }

    // The earliest job not yet resolved, if a worker has it: the one the page waits for.
    converting() {
        const first = this.unresolved[0];
        return first && !this.waiting.includes(first) ? first.job : null;
    }

    // Gives the least busy worker with fewer than BATCH jobs up to 2 * BATCH, and as many of the
    // jobs waiting as the other workers: a few songs are shared out, not all given to one.
    pump() {
        while (this.waiting.length > 0) {
            const slot = this.leastBusy();
            if (slot.entries.size >= BATCH) return;
            const share = Math.ceil(this.waiting.length / this.workers.length);
            const batch = this.waiting.splice(0, Math.min(2 * BATCH - slot.entries.size, share));
            for (const entry of batch) slot.entries.set(entry.job.id, entry);
            slot.worker.postMessage(batch.map((entry) => entry.job));
        }
    }

    // The worker with the fewest jobs; a new one when fewer than workerCount run (one has died)
    // and none is idle.
    leastBusy() {
        if (this.workers.length < this.workerCount) {
            const idle = this.workers.find((slot) => slot.entries.size === 0);
            return idle ?? this.start();
        }
        return this.workers.reduce((least, slot) => (slot.entries.size < least.entries.size ? slot : least));
    }

    start() {
        const worker = new Worker(new URL('./convert_worker.js', import.meta.url), { type: 'module' });
        const slot = { worker, entries: new Map() };
        worker.onmessage = ({ data }) => {
            const entry = slot.entries.get(data.id);
            if (!entry) return;
            if (data.type === 'progress') {
                this.onProgress?.(entry.job, data.section, data.fraction);
                return;
            }
            slot.entries.delete(data.id);
            this.answer(entry, data);
            this.pump();
        };
        worker.onerror = (event) => {
            event.preventDefault();
            this.fail(slot, event.message || 'the converter stopped');
        };
        this.workers.push(slot);
        return slot;
    }

    // Keeps the answer until every earlier job has resolved, then resolves all that are ready.
    answer(entry, data) {
        entry.answer = data;
        while (this.unresolved.length > 0 && this.unresolved[0].answer) {
            const ready = this.unresolved.shift();
            ready.resolve(ready.answer);
        }
    }

    // The song being converted when the worker died is the one that failed (a worker converts
    // its jobs in the order sent); the others waiting in it go to another worker.
    fail(slot, message) {
        slot.worker.terminate();
        this.workers = this.workers.filter((other) => other !== slot);
        const text = /memory/i.test(message) ? OUT_OF_MEMORY : `The converter stopped: ${message}. No MIDI file was made.`;
        const [failed, ...others] = slot.entries.values();
        slot.entries.clear();
        this.waiting = [...others, ...this.waiting].sort((a, b) => a.job.id - b.job.id);
        if (failed) this.answer(failed, { midi: null, lrc: null, ultrastar: null, summary: null, notices: [{ level: 'stop', about: 'song', text }] });
        this.pump();
    }
}
