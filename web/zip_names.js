// Names of the files in the "download all" archive: a song's folders are kept, nothing can land
// outside the folder it is extracted into, and no file takes the place of another.

// One name of the archive from a song's path ("folder/song.mid"): "\", ":" and control
// characters become "_" (extractors read "\" and ":" as folders or drives), and empty, "." and
// ".." folders are left out, so no name is absolute or climbs out.
export function safePath(path) {
    const parts = path
        .replace(/[\\:\u0000-\u001f\u007f]/g, '_')
        .split('/')
        .filter((part) => part !== '' && part !== '.' && part !== '..');
    return parts.length > 0 ? parts.join('/') : '_';
}

// Gives each song its names in the archive, unique against every name given before: for each
// song, its stem (path without extension, made safe) and its extensions (".mid", ".kar"); returns
// the stem to use, with " (2)", " (3)"... added when any of its names is taken. Names are compared
// as a case-insensitive file system (Windows, macOS) would, and a file never takes a folder's name.
export class ArchiveNames {
    constructor() {
        this.files = new Set();    // lower case
        this.folders = new Set();  // lower case
    }

    claim(stem, extensions) {
        const safe = this.freeFolders(safePath(stem));
        for (let copy = 1; ; ++copy) {
            const candidate = copy === 1 ? safe : `${safe} (${copy})`;
            const names = extensions.map((extension) => candidate + extension);
            if (names.every((name) => this.free(name))) {
                for (const name of names) this.take(name);
                return candidate;
            }
        }
    }

    // The stem with each of its folders that has a file's name renamed "folder (2)" and so on.
    freeFolders(stem) {
        const parts = stem.split('/');
        for (let depth = 0; depth < parts.length - 1; ++depth) {
            const taken = (part) => this.files.has([...parts.slice(0, depth), part].join('/').toLowerCase());
            const original = parts[depth];
            for (let copy = 2; taken(parts[depth]); ++copy) parts[depth] = `${original} (${copy})`;
        }
        return parts.join('/');
    }

    free(name) {
        const lower = name.toLowerCase();
        if (this.files.has(lower) || this.folders.has(lower)) return false;
        // None of its folders may be a file already.
        return folderPaths(lower).every((folder) => !this.files.has(folder));
    }

    take(name) {
        const lower = name.toLowerCase();
        this.files.add(lower);
        for (const folder of folderPaths(lower)) this.folders.add(folder);
    }
}

// "a/b/c.mid" gives ["a", "a/b"].
function folderPaths(name) {
    const parts = name.split('/');
    return parts.slice(0, -1).map((_, index) => parts.slice(0, index + 1).join('/'));
}
