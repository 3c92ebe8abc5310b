// The page's zip files ("Download all", a card's UltraStar song), each made in a worker of its own
// (zip_worker.js) so that thousands of files are deflated without holding the page's thread. The
// files are handed over FILES_A_TASK at a time, the page's thread let go between: copying
// thousands at once would hold it.
const FILES_A_TASK = 200;

// files: [{ name, data (a Uint8Array or a Blob), store (true: kept as it is, not deflated: audio
// shrinks little) }] with distinct names; onProgress(done, total) now and then. Resolves to the
// archive as a Blob.
export function makeZip(files, onProgress = () => {}) {
    const worker = new Worker(new URL('./zip_worker.js', import.meta.url), { type: 'module' });
    let finished = false;
    const made = new Promise((resolve, reject) => {
        const finish = () => {
            finished = true;
            worker.terminate();
        };
        worker.onmessage = ({ data }) => {
            if (data.type === 'progress') {
                onProgress(data.done, files.length);
                return;
            }
            finish();
            if (data.type === 'done') resolve(data.zip);
            else reject(new Error(data.message));
        };
        worker.onerror = (event) => {
            finish();
            reject(new Error(event.message || 'the archive could not be made'));
        };
    });
    (async () => {
        for (let from = 0; from < files.length && !finished; from += FILES_A_TASK) {
            if (from > 0) await new Promise((resolve) => setTimeout(resolve, 0));
            worker.postMessage({ add: files.slice(from, from + FILES_A_TASK) });
        }
        if (!finished) worker.postMessage({ end: files.length });
    })();
    return made;
}
