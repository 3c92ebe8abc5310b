// The songs a user gives the page: files chosen one by one (each converted, whatever its name), a
// folder chosen or dropped (its .zuno files, in every subfolder, as the program converts a
// folder; its other files are counted as skipped). Each song is { file, path }: path is the
// file's place under the folder given ("folder/sub/song.zuno"), or its name.

const SONG = /\.zuno$/i;

// From a file input: a folder's files carry webkitRelativePath.
export function fromInput(files) {
    return sortAndSkip([...files].map((file) => ({ file, path: file.webkitRelativePath || file.name, inFolder: !!file.webkitRelativePath })));
}

// From a drop: folders are read through their entries; a dropped file is taken as it is.
export async function fromDrop(dataTransfer) {
    const items = [...(dataTransfer?.items ?? [])].filter((item) => item.kind === 'file');
    const entries = items.map((item) => item.webkitGetAsEntry?.() ?? null);
    if (entries.every((entry) => entry === null || entry.isFile)) {
        return sortAndSkip([...(dataTransfer?.files ?? [])].map((file) => ({ file, path: file.name, inFolder: false })));
    }
    const found = [];
    for (const [index, entry] of entries.entries()) {
        if (entry === null) {
            const file = items[index].getAsFile();
            if (file) found.push({ file, path: file.name, inFolder: false });
        } else {
            await readEntry(entry, found);
        }
    }
    return sortAndSkip(found);
}

async function readEntry(entry, found) {
    if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        found.push({ file, path: entry.fullPath.replace(/^\/+/, ''), inFolder: entry.fullPath.split('/').length > 2 });
        return;
    }
    const reader = entry.createReader();
    // readEntries gives a folder's entries a hundred or so at a time, then nothing.
    for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await readEntry(child, found);
    }
}

// { songs, skipped }: files found in folders that are not .zuno are skipped; paths in order.
function sortAndSkip(found) {
    const songs = [];
    let skipped = 0;
    for (const item of found) {
        if (item.inFolder && !SONG.test(item.path)) ++skipped;
        else songs.push({ file: item.file, path: item.path });
    }
    const inFolders = found.some((item) => item.inFolder);
    if (inFolders) songs.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    return { songs, skipped };
}
