// Guesses the code page of words off the page's thread: the detector takes a moment to load and
// to read 64 KiB of words.
//   in:  { id, bytes (Uint8Array) }   out: { id, encodings: the detector's names, best first }
import { detectAll } from './vendor/jschardet.js';

self.onmessage = ({ data: { id, bytes } }) => {
    let encodings = [];
    try {
        encodings = detectAll(bytes).map((candidate) => String(candidate.encoding));
    } catch {
        // no guess: the caller takes its default
    }
    self.postMessage({ id, encodings });
};
