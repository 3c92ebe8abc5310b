// The files the page offers for download: { name, data, url }. A file's bytes stay as they
// came from the worker (data: a Uint8Array, or a Blob for a big one) until someone reaches for its
// link, pointing at it, focusing it or clicking it: only then is it made a Blob with a URL. Each
// Blob and each URL asks the browser's own process, a few milliseconds while a collection
// converts, and most of a collection's links are never reached for ("download all" needs none).

const TYPES = {
    '.mid': 'audio/midi', '.kar': 'audio/midi', '.lrc': 'text/plain;charset=utf-8', '.txt': 'text/plain;charset=utf-8', '.zip': 'application/zip',
};

// name: the file's name.
export function outputFile(name, data) {
    return { name, data, url: null };
}

// The file's URL, made now if it has none yet.
export function urlOf(file) {
    file.url ??= URL.createObjectURL(blobOf(file));
    return file.url;
}

// The file as a Blob, made now if it is still bytes.
export function blobOf(file) {
    if (!(file.data instanceof Blob)) file.data = new Blob([file.data], { type: TYPES[file.name.slice(file.name.lastIndexOf('.'))] });
    return file.data;
}

// Gives up the file's URL, if it has one: its bytes are freed once nothing else holds them.
export function releaseFile(file) {
    if (file?.url) URL.revokeObjectURL(file.url);
}

export async function bytesOf(file) {
    return file.data instanceof Blob ? new Uint8Array(await file.data.arrayBuffer()) : file.data;
}

// A link that downloads the file, its URL made when someone reaches for it (see above).
export function linkTo(file) {
    const link = Object.assign(document.createElement('a'), { href: file.url ?? '#', download: file.name });
    linked.set(link, file);
    return link;
}

const linked = new WeakMap();  // link -> file
for (const type of ['pointerover', 'focusin', 'click', 'contextmenu']) {
    document.addEventListener(type, (event) => {
        const link = event.target.closest?.('a[download]');
        const file = link && linked.get(link);
        if (file) link.href = urlOf(file);
    }, true);
}
